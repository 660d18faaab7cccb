#pragma once
// The shipped text files: the tips document and the toolbar help page.

#include <string>

namespace content::texts {

// DidYouKnow.rtf: plain RTF with a font and a colour table; every page ends with the marker
// "Click Next to Continue".
std::string TipsRtf();

// help_files/tb_help.htm.
std::string ToolbarHelpHtml();

}  // namespace content::texts
