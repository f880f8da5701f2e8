#include "tests/e2e/Customer.h"

#include "tests/e2e/Faces.h"

namespace e2e {

namespace {

std::string Size(const XUser::Window& window)
{
    return std::to_string(window.width) + "x" + std::to_string(window.height);
}

void Shot(XUser& user, const std::string& name)
{
    if (!name.empty())
        user.Screenshot(name);
}

}  // namespace

void EnterPin(XUser& user, const std::string& pin, const std::string& shot)
{
    const auto window = user.WaitWindow(prompt::kTitle);
    if (window.width != prompt::kWidth || window.height < prompt::kHeight)
        throw XUser::Failure("the PIN prompt is " + Size(window));
    const auto now = user.Geometry(window.id);
    Click(user, window, prompt::Entry(now));
    user.Type(pin);
    // One dot for each character typed, or the prompt missed keys: typed
    // again over what the entry holds, so the card never gets a PIN that
    // differs from the one meant.
    const Area text = prompt::EntryText(now);
    const int count = static_cast<int>(pin.size());
    if (user.WaitMarks(window, text.x, text.y, text.width, text.height, count) != count) {
        Click(user, window, prompt::Entry(now));
        user.Key("Control_L+a");
        user.Type(pin);
        const int shown = user.WaitMarks(window, text.x, text.y, text.width, text.height, count);
        if (shown != count)
            throw XUser::Failure("the PIN prompt's entry shows " + std::to_string(shown) + " characters, not " +
                                 std::to_string(count));
    }
    Shot(user, shot);
    // The card operations show the same prompt again at once for another
    // try: watch for the unmap rather than for the window to stay away.
    XUser::UnmapWatch watch(window);
    Click(user, window, prompt::Ok(user.Geometry(window.id)));
    user.WaitUnmapped(watch, window);
}

void CancelPin(XUser& user)
{
    const auto window = user.WaitWindow(prompt::kTitle);
    XUser::UnmapWatch watch(window);
    Click(user, window, prompt::Cancel(user.Geometry(window.id)));
    user.WaitUnmapped(watch, window);
}

void ConfirmBox(XUser& user, const std::set<std::string>& known, const std::string& shot)
{
    const auto box = user.WaitNewWindow(known);
    Shot(user, shot);
    Click(user, box, box::Ok(box.height));
    user.WaitClosed(box);
}

void InitialiseCard(XUser& user, const std::string& pin, const std::string& shot)
{
    const auto window = user.WaitWindow(init::kTitle);
    const DialogUnits& units = kDialogFont;
    // Entries at (18, 30) and (18, 60), 100 units wide, of the toolkit's height.
    Click(user, window, {int(68 * units.fx), int(30 * units.fy) + 12});
    user.Type(pin);
    Click(user, window, {int(68 * units.fx), int(60 * units.fy) + 12});
    user.Type(pin);
    Shot(user, shot);
    // OK at (18, 100), 45 units wide.
    Click(user, window, {int(40 * units.fx), int(100 * units.fy) + 12});
    user.WaitClosed(window);
}

void ChangePin(XUser& user, const std::string& current, const std::string& fresh, const std::string& shot)
{
    const auto window = user.WaitWindow(change::kTitle);
    // The current-PIN entry at (7, 18), 135 x 14 units; the others follow in
    // the focus order; Return presses the default button, OK.
    Click(user, window, kDialogFont.Middle(7, 18, 135, 14));
    user.Type(current);
    user.Key("Tab");
    user.Type(fresh);
    user.Key("Tab");
    user.Type(fresh);
    Shot(user, shot);
    user.Key("Return");
    user.WaitClosed(window);
}

void ChooseReader(XUser& user, int row, const std::string& shot)
{
    const auto window = user.WaitWindow(reader::kTitle);
    const DialogUnits& units = kDialogFont;
    // The list at (9, 46), 248 x 58 units: a header, then rows.
    const int top = int(46 * units.fy);
    Click(user, window, {int(80 * units.fx), top + kListHeaderHeight + row * kListRowHeight + kListRowHeight / 2});
    Shot(user, shot);
    // OK at (48, 110), 50 x 14 units.
    Click(user, window, units.Middle(48, 110, 50, 14));
    user.WaitClosed(window);
}

}  // namespace e2e
