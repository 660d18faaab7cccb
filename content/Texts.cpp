/*
 * Produces two help documents as complete strings and writes nothing to disk. The RTF one is
 * assembled on each call: a fixed header with font and colour tables, then one block per entry of
 * a constant tip list, with each text passed through an escaping step so that it cannot break the
 * markup, then the brace that closes the document. The HTML one is a single literal returned as it
 * stands. The tip list is built once and then only read, so the two functions can be called in any
 * order and give the same text each time.
 */
#include "content/Texts.h"

#include <vector>

namespace content::texts {
namespace {

// Both pointers refer to string literals, which live as long as the program, so a Tip owns
// nothing. The texts are held without markup; TipsRtf escapes them and adds the formatting.
struct Tip {
    const char* title;
    const char* body;
};

// The order of the list is the order of the pages in the document. A new entry needs no other
// change, since TipsRtf loops over whatever is here.
const std::vector<Tip>& Tips() {
    // Built on the first call and kept, so the returned reference stays valid between calls.
    // Adjacent literals in a body are joined with nothing between them, so each continued piece
    // has to keep its trailing space or two words run together.
    static const std::vector<Tip> tips = {
        {"Welcome to Meadowlight",
         "Meadowlight plays a live mix of nature sounds that never repeats exactly. Looped sounds such as rain, "
         "surf or a brainwave tone run continuously, while birds, insects, bells and other single sounds are "
         "picked and started at random moments over them."},
        {"Choosing an environment",
         "Click the arrow beside the environment button on the toolbar and pick an environment from the list. "
         "The running loops fade out, the new environment's loops start and its pictures are shown. The "
         "Manage Environments page shows every environment as a tile: click a tile to play it."},
        {"Master Probability",
         "On the Preferences page the Master Probability slider sets how often single sounds play. Move it "
         "towards Play Sounds More Often for a busy scene, or towards Almost Never for a quiet one. The setting is "
         "stored with each environment."},
        {"Fading loops",
         "Tick Fade In/Out Looped Sounds on the Preferences page so that loops rise and fall gently instead of "
         "starting and stopping at once. The Loop Sound Fade In Rate slider sets how long a fade takes."},
        {"Editing sounds",
         "On the Edit Environment page select a sound to change its rarity, volume, pan and frequency for the "
         "current environment. Tick Randomly Shift beside a value and it drifts slowly while the environment "
         "plays, so the mix keeps changing."},
        {"Time windows",
         "A sound can be limited to a time of day or a range of dates: open the time and date window of a sound "
         "and set its start and end. Let the owl call only in the evening, or the dawn chorus only in the "
         "morning."},
        {"Collections",
         "A collection plays several environments one after another, each for a time you choose. Open the "
         "collection editor from the collection button on the toolbar, add environments, set their durations "
         "and tick Repeat Forever to keep it going all night."},
        {"The slideshow",
         "Each environment has its own pictures. The Scenery page shows them; on the Manage Images page choose "
         "Change Image Every to change them on a timer, or Show Image with Sound to show a sound's own picture "
         "when it plays. Tick Show Full Screen for a full-screen slideshow."},
        {"The rotating cube",
         "Tick Show as Rotating Cube on the Manage Images page and the picture button opens a rotating cube of "
         "the environment's pictures. Use the arrow keys to steer it, + and - to zoom, the Space bar for the next "
         "picture and Escape to leave."},
        {"Importing your own sounds",
         "Use Import Sound to add your own WAV files to the library. An imported sound appears in every "
         "environment; give it a category so that it plays with similar sounds, or put it in Sound Loops to "
         "play it continuously."},
        {"Recording",
         "The record button on the toolbar records a new sound from your microphone and adds it to the "
         "library. The save button records what you hear, so you can keep a mix you like as a WAV file."},
        {"New sounds and pictures",
         "On the Networking page you can download the sounds and pictures that are offered for Meadowlight. "
         "Download All fetches every missing sound in the background while you keep listening."},
        {"Brainwave tones",
         "The Brainwaves category holds binaural tones: each ear hears a slightly different pitch, and the "
         "difference is felt as a slow beat. Listen with headphones at a low volume, and switch a tone on in the "
         "sound editor to play it under the environment."},
    };
    return tips;
}

// Text for an RTF group: backslash and braces escaped, anything outside ASCII as \uN?.
std::string rtfEscape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; a byte such as 0xE9 would then be negative and pass the "below
        // 0x80" test as if it were ASCII.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // These three are ASCII too, so they must be caught before the range test below. The text
        // a{b becomes a\{b; a bare brace would open a group and unbalance the document, and a bare
        // backslash would start a control word.
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The loop works on bytes, so a two-byte UTF-8 character comes out as two question
            // marks.
            out += '?';  // the tips are ASCII; never emit a raw byte
        }
    }
    return out;
}

}  // namespace

std::string TipsRtf() {
    // The first brace stays open here and is closed by the last append of the function. The colour
    // table starts with an empty entry, which makes index 0 the reader's default colour, so \cf1
    // is the blue and \cf2 the green. Font sizes count half points: \fs20 is 10 points.
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0"
        "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}\n"
        "{\\colortbl ;\\red0\\green0\\blue192;\\red0\\green96\\blue0;\\red64\\green64\\blue64;}\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20\n";
    for (const Tip& tip : Tips()) {
        // The title's bold, font, size and colour are each switched back before \par, so nothing
        // carries over into the body. The space after \fs28 ends the control word and is not
        // shown; without it a title starting with a digit would change the font size.
        rtf += "\\pard\\cf1\\b\\f1\\fs28 " + rtfEscape(tip.title) + "\\b0\\f0\\fs20\\cf0\\par\n";
        rtf += "\\par\n";
        // The newline after the preceding \par ends that control word and is not shown. Without it
        // a body starting with "Click" would be read as the single unknown word \parClick.
        rtf += rtfEscape(tip.body) + "\\par\n";
        rtf += "\\par\n";
        // Written once per tip, the last included. The header promises this exact wording at the
        // end of every page, so keep the two in step.
        rtf += "\\cf2\\i Click Next to Continue\\i0\\cf0\\par\n";
    }
    rtf += "}\n";
    return rtf;
}

// The page carries its style sheet inside itself and refers to no other file, so it can be shown
// from any folder.
std::string ToolbarHelpHtml() {
    // In a raw literal quotes and line breaks stand for themselves, but the text ends at the first
    // closing parenthesis directly followed by a double quote, so the page must not contain that
    // pair. The doctype follows the opening parenthesis at once so that no blank line precedes it.
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Meadowlight Help: the toolbar and pages</title>
<style>
body { font-family: Arial, Helvetica, sans-serif; margin: 2em; max-width: 46em; color: #222; background: #fbfdf8; }
h1 { color: #2f6b2f; }
h2 { color: #3a5a8c; margin-top: 1.5em; }
dt { font-weight: bold; margin-top: 0.6em; }
</style>
</head>
<body>
<h1>Meadowlight Help</h1>
<p>Meadowlight plays environments: live mixes of looped sounds (rain, surf, wind, brainwave tones) and
single sounds (birds, insects, bells) that start at random moments, while a slideshow of pictures runs.
The toolbar along the top of the main window takes you to every page and tool.</p>

<h2>The toolbar, from left to right</h2>
<dl>
<dt>Collections</dt>
<dd>Opens the collection editor. The arrow beside the button lists the collections: pick one to play its
environments one after another.</dd>
<dt>Show Images</dt>
<dd>Starts the slideshow of the current environment's pictures, or the rotating cube when
<em>Show as Rotating Cube</em> is ticked on the Manage Images page.</dd>
<dt>Environments</dt>
<dd>Shows the Manage Environments page with a tile for every environment. The arrow beside the button lists
the environments: pick one to play it.</dd>
<dt>Edit Sounds</dt>
<dd>The Edit Environment page: the sounds of the current environment with their rarity, volume, pan,
frequency, random drift, time and date windows and notes.</dd>
<dt>Preferences</dt>
<dd>Master Probability, the random change rate, pan rate, loop fades, the number of sounds that may play at
once, the sound output device and the start-up options.</dd>
<dt>Image Library</dt>
<dd>The Manage Images page: add pictures to environments and sounds, and set the slideshow and cube
options.</dd>
<dt>Record</dt>
<dd>Records a new sound from the microphone into the library.</dd>
<dt>Alarm</dt>
<dd>Stores wake and sleep times and the hourly chime settings.</dd>
<dt>Save</dt>
<dd>Records what you hear to a WAV file.</dd>
<dt>Resources</dt>
<dd>Opens a web page with places to find new sound files.</dd>
<dt>Help</dt>
<dd>Opens this page.</dd>
<dt>Exit</dt>
<dd>Stores your settings and ends Meadowlight.</dd>
</dl>

<h2>Pages</h2>
<p><b>Scenery</b> shows the pictures while the environment plays. <b>Edit Environment</b>,
<b>Preferences</b>, <b>Manage Images</b> and <b>Manage Environments</b> are opened from the toolbar as
described above. <b>Networking</b> lists the sounds and pictures offered for download and shows the progress
of a download. Meadowlight opens the page you used last when it starts.</p>

<h2>Tips</h2>
<ul>
<li>Loops in the categories <em>Sound Loops</em> and <em>Brainwaves</em> play continuously when switched
on; every other sound plays now and then, the rarer the higher its rarity value.</li>
<li>Listen to brainwave tones with headphones at a low volume.</li>
<li>Tick <em>Fade In/Out Looped Sounds</em> for gentle changes between environments.</li>
</ul>
</body>
</html>
)";
}

}  // namespace content::texts
