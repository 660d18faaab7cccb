/*
 * Fills the two toolbar menus from the database and carries out the choice made in them.
 * DispatchToolbarMenu routes a choice by its button's key, and the chosen environment or
 * collection is then looked up afresh, because rows may have gone since the menu was filled. Both
 * paths set the current environment's key and name before the sound list is refilled and the
 * engine loads. Switching by environment marks running loops for fade-out, while choosing a
 * collection resets all channels at once. Database errors are not caught here.
 */
#include "environments/Menus.h"

#include <QAction>
#include <QMenu>

#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/EnvironmentSubsystem.h"
#include "environments/Scheduler.h"

namespace ml::environments {
namespace {

using platform::db::Recordset;
using platform::db::Value;

// Puts a new entry at the top of the menu.
// The text is shown as it stands: an ampersand is doubled so that it marks no shortcut.
void InsertAtTop(QMenu* menu, const QString& key, const QString& text, const QVariant& data) {
    auto* action = new QAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), menu);
    action->setObjectName(key);
    action->setData(data);
    const QList<QAction*> actions = menu->actions();
    // A null "before" makes insertAction append, which covers the empty menu.
    menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), action);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Caption(const std::string& text) { engine::Host().caption = text; }

void PopulateSounds() {
    // The hook may be unset, and calling an empty std::function throws.
    if (engine::Host().PopulateSounds) engine::Host().PopulateSounds();
}

void RefreshListViewItemColor() {
    if (engine::Host().RefreshListViewItemColor) engine::Host().RefreshListViewItemColor();
}

// The closing steps of a choice that switched: the next picture, except during start-up unless
// "Start On Launch" is on.
void ClosingSteps() {
    DoEvents();
    if (bStartingUp && !bStartWithSlideshow) return;
    Ctx().pictures().ShowNextImage(1);
}

// Strips blanks only, not tabs, and gives an empty string for text that is all blanks. For "  Rain
// " the first letter is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters are kept.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

void RefreshMenuEnvironments(QMenu* menu) {
    if (!menu) return;
    // Read in descending order because each row goes in above the one before: C, B, A end up as A,
    // B, C from the top, with MI1 on C.
    Recordset rs = Conn().execute("select * from e order by a desc");
    // Cleared only once the query has succeeded, so a query that throws leaves the old entries in
    // place.
    menu->clear();
    int n = 1;
    for (; !rs.eof(); rs.moveNext()) {
        InsertAtTop(menu, QStringLiteral("MI%1").arg(n), Q(rs.field("a").toText("")), Q(rs.field("b").toText("")));
        ++n;
    }
}

void RefreshMenuCollections(QMenu* menu) {
    if (!menu) return;
    Recordset rs = Conn().execute("select * from c order by colname desc");
    menu->clear();
    // Put in first, so every later insertion pushes it down and it ends at the bottom.
    InsertAtTop(menu, QStringLiteral("MI0"), QStringLiteral("(none)"), QVariant());
    int n = 1;
    for (; !rs.eof(); rs.moveNext()) {
        InsertAtTop(menu, QStringLiteral("MI%1").arg(n), Q(rs.field("colname").toText("")),
                    QVariant::fromValue<qlonglong>(rs.field("colid").toInt(0)));
        ++n;
    }
}

std::optional<store::EnvironmentRecord> FindEnvironment(const std::string& envKey, const std::string& name) {
    // The name lookup sets no order, so among environments of the same name the database decides
    // which row comes first. Only the key tells them apart.
    Recordset rs = envKey.empty() ? Conn().execute("select * from e where a = ?", {Value(name)})
                                  : Conn().execute("select * from e where b = ?", {Value(envKey)});
    if (rs.eof()) return std::nullopt;
    store::EnvironmentRecord env;
    env.pk = rs.field("pk").toInt(0);
    env.a = rs.field("a").toText("");
    env.b = rs.field("b").toText("");
    return env;
}

void MarkLoopsForFadeOut() {
    // The upper bound is included: with lChannelCount at 3, buffers 0 to 3 are asked. The two
    // arrays are checked separately, so a mark is written only where that array has the slot.
    for (std::int32_t k = 0; k <= lChannelCount; ++k) {
        platform::sound::SecondaryBuffer* buffer = DX8Sound::Buffer(k);
        if (!buffer) continue;
        const std::optional<std::uint32_t> status = buffer->getStatus();
        if (!status || !(*status & platform::sound::DSBSTATUS_LOOPING)) continue;
        const auto slot = static_cast<std::size_t>(k);
        if (slot < lChannelFadeOut.size()) lChannelFadeOut[slot] = 1;
        if (slot < bChannelFading.size()) bChannelFading[slot] = true;
    }
}

void SwitchToEnvironment(const store::EnvironmentRecord& env) {
    if (!bStartingUp) {
        Caption("Preparing Acoustic Landscape...");
        bCollectionPlaying = false;
        // Done before the new environment loads, so that only loops of the old one are marked.
        MarkLoopsForFadeOut();
    }
    // Must be set before the update below, which builds its table name from this key.
    sCurrentEnvKey = env.b;
    sCurrentEnvName = env.a;
    // No row of the new environment's table counts as a running loop any more.
    Conn().execute("update " + store::EnvironmentTableName(sCurrentEnvKey) + " set h=0;");
    PopulateSounds();
    engine::LoadEnvironment();
    RefreshListViewItemColor();
    engine::RefreshEnvironmentCaption();
}

void ChooseEnvironment(const QString& itemText, const QString& envKey) {
    DoEvents();
    // Both tests are needed: an environment that is really named "(none)" carries a key and is
    // still switched to.
    if (itemText == QLatin1String("(none)") && envKey.isEmpty()) {
        modX::ResetAllChannels();
        return;
    }
    const auto env = FindEnvironment(envKey.toStdString(), itemText.toStdString());
    if (!env) return;  // the menu was filled before the environment went away
    SwitchToEnvironment(*env);
    ClosingSteps();
}

void ChooseCollection(const QString& itemText) {
    DoEvents();
    const std::string text = itemText.toStdString();
    // A name that finds no collection takes the same stopping path as "(none)".
    const auto found = text == "(none)" ? std::nullopt : FindCollectionByName(Conn(), text);
    if (!found) {
        // Stop the collection: all sound stops and no environment is current.
        bCollectionPlaying = false;
        Caption("Collection Stopped");
        sMainCaption.clear();
        modX::ResetAllChannels();
        sCurrentEnvKey = "0";
        sCurrentEnvName.clear();
        return;
    }
    // Tested before anything is written, so the stored collection and its place stay as they were.
    if (IsPlaceholderCollection(text)) {
        StopCollectionAdvancing();  // the environment that plays keeps playing
        return;
    }
    // Raised before the head is read, because StopCollectionAdvancing below does nothing while
    // this flag is clear.
    bCollectionPlaying = true;
    // The stored place 0 matches the entry fetched below. StepCollection reads it back to find the
    // entry that follows.
    Conn().execute("update master set currentcollection = ?, CurrentCollectionOrderPlace = 0;", {Value(found->colid)});
    modX::ResetAllChannels();
    sCurrentCollectionName = text;
    lEntryTicks = 0;
    sCurrentCollectionId = std::to_string(found->colid);

    const auto head = CollectionHead(Conn(), found->colid);
    if (!head) {
        StopCollectionAdvancing();  // nothing to step to: the environment stays current
    } else {
        lEntryAmount = EntryAmount(head->ePlayIterationValue);
        lEntryUnit = static_cast<std::int32_t>(head->ePlayIterationType);
    }
    const auto first = EntryAt(Conn(), found->colid, 0);
    if (!first) return;  // nothing to switch to
    Recordset rs = Conn().execute("select * from e where pk = ?", {Value(first->epk)});
    // By now the channels are reset and the collection's name and id are set, but the
    // environment's key and name still hold their earlier values.
    if (rs.eof()) return;  // the entry names no environment: the sound stays stopped
    sCurrentEnvKey = rs.field("b").toText("");
    sCurrentEnvName = rs.field("a").toText("");
    PopulateSounds();
    engine::LoadEnvironment();
    RefreshListViewItemColor();
    Caption("Collection: " + Trim(text) + "   Environment: " + sCurrentEnvName);
    sMainCaption = engine::Host().caption;
    ClosingSteps();
}

void DispatchToolbarMenu(const QString& buttonKey, const QString& itemText, const QVariant& itemData) {
    // Lowered so that the key matches in any case; a key that is neither of the two is ignored.
    const QString key = buttonKey.toLower();
    if (key == QLatin1String("collection"))
        ChooseCollection(itemText);
    else if (key == QLatin1String("envman"))
        ChooseEnvironment(itemText, itemData.toString());
}

void DispatchToolbarMenu(const QString& buttonKey, const QAction* item) {
    if (!item) return;
    // Undoes the doubling made by InsertAtTop, so that "Rock && Roll" in the menu is looked up as
    // "Rock & Roll".
    DispatchToolbarMenu(buttonKey, QString(item->text()).replace(QLatin1String("&&"), QLatin1String("&")), item->data());
}

}  // namespace ml::environments
