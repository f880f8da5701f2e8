"""What the customer does at the plug-in's windows: where the controls are
(client coordinates as the dialogs place them) and the titles they carry in
each language."""
from desktop import Failure

TITLES = {
    "prompt": {"pl": "Podaj hasło:", "en": "Please enter password:", "de": "Bitte Passwort eingeben:"},
    "sign": {"pl": "Wybierz klucz do podpisu:", "en": "Select key to sign:", "de": "Schlüssel zum Signieren wählen:"},
    "relogin": {"pl": "Brenvik Bank Online", "en": "Brenvik Bank Online", "de": "Brenvik Bank Online"},
    "init": {"pl": "Inicjalizacja karty", "en": "Card initialization", "de": "Karteninitialisierung"},
    "change": {"pl": "Zmień hasło", "en": "Change password", "de": "Passwort ändern"},
}

# The signing window: folded 450 x 110, unfolded 450 x 370, login at least
# 450 x 190, re-login at least 450 x 158 (higher by the lines their texts need
# in the page's language); an order opens folded or unfolded as the customer
# last left it.
SIGN_WIDTH, SIGN_FOLDED, SIGN_UNFOLDED, SIGN_LOGIN, SIGN_RELOGIN = 450, 110, 370, 190, 158
SIGN_DETAILS = (393, 9)
SIGN_ENTRY, SIGN_BUTTON, SIGN_CANCEL = (280, 32), (185, 62), (255, 62)
UNFOLDED_ENTRY, UNFOLDED_BUTTON, UNFOLDED_CANCEL = (280, 292), (185, 322), (255, 322)
# The login faces' password rows and buttons are placed from the bottom up:
# x and the distance above the window's bottom edge.
LOGIN_ENTRY, LOGIN_BUTTON = (290, 80), (185, 48)
RELOGIN_ENTRY, RELOGIN_BUTTON = (290, 68), (185, 36)
# The message box: its OK button, and its height with a line or two.
BOX_OK = (330, 72)
BOX_HEIGHT = 100


class Customer:
    def __init__(self, desktop, language="pl"):
        self.desktop = desktop
        self.language = language

    def title(self, face):
        return TITLES[face][self.language]

    def _shot(self, name):
        if name:
            self.desktop.screenshot(name)

    def enter_pin(self, pin, shot=None):
        """Types the PIN into the password prompt, which opens with the focus
        in its entry, and confirms it with Return."""
        d = self.desktop
        window = d.wait_window(self.title("prompt"))
        d.type(pin)
        self._shot(shot)
        d.key("Return")
        d.wait_closed(window)

    def cancel_pin(self, shot=None):
        """Escape cancels the password prompt."""
        d = self.desktop
        window = d.wait_window(self.title("prompt"))
        self._shot(shot)
        d.key("Escape")
        d.wait_closed(window)

    def _fill(self, face, texts, shot):
        """Types `texts` into the entries of a window that opens with the focus
        in its first entry (Tab between them) and confirms with Return."""
        d = self.desktop
        window = d.wait_window(self.title(face))
        for i, text in enumerate(texts):
            if i:
                d.key("Tab")
            d.type(text)
        self._shot(shot)
        d.key("Return")
        d.wait_closed(window)

    def initialise_card(self, pin, shot=None):
        """Gives a blank card its first PIN, typed twice: "Card initialization"."""
        self._fill("init", [pin, pin], shot)

    def change_pin(self, current, fresh, shot=None):
        """"Change password": the current PIN, the new one twice."""
        self._fill("change", [current, fresh, fresh], shot)

    def confirm_box(self, known, shot=None):
        """Confirms the message box that opens over the windows in `known`."""
        d = self.desktop
        box = d.wait_new_window(known)
        self._shot(shot)
        # Under a window manager the box may come out shorter than it asks
        # for: the OK button's visible part. A text of more lines makes the
        # box taller and moves OK down with its bottom.
        lower = max(BOX_OK[1], box.height - (BOX_HEIGHT - BOX_OK[1]))
        d.click(box, BOX_OK[0], min(lower, box.height - 4))
        d.wait_closed(box)
        return box

    def signing_window(self, height=None):
        """The signing window; with `height`, it must have that face. An order's
        window may open folded or unfolded: it opens as the customer last left it."""
        window = self.desktop.wait_window(self.title("sign"))
        if height and (window.width, window.height) != (SIGN_WIDTH, height):
            raise Failure("the signing window is %dx%d, not %dx%d" % (window.width, window.height, SIGN_WIDTH, height))
        return window

    def login_window(self, face, lowest):
        """A login face: as wide as the signing window, at least `lowest` high."""
        window = self.desktop.wait_window(self.title(face))
        if window.width != SIGN_WIDTH or window.height < lowest:
            raise Failure("the %s window is %dx%d, not %d wide and at least %d high"
                          % (face, window.width, window.height, SIGN_WIDTH, lowest))
        return window

    def click_from_bottom(self, window, at):
        """Clicks `at`: x, and the distance above the window's bottom edge."""
        self.desktop.click(window, at[0], window.height - at[1])

    def order_window(self):
        """The signing window of an order, folded or unfolded."""
        window = self.signing_window()
        if (window.width, window.height) not in ((SIGN_WIDTH, SIGN_FOLDED), (SIGN_WIDTH, SIGN_UNFOLDED)):
            raise Failure("the signing window is %dx%d, not %dx%d or %dx%d"
                          % (window.width, window.height, SIGN_WIDTH, SIGN_FOLDED, SIGN_WIDTH, SIGN_UNFOLDED))
        return window

    def fold(self, window, unfolded):
        """Folds or unfolds the order in the signing window with its details button."""
        d = self.desktop
        if (window.height == SIGN_UNFOLDED) == unfolded:
            return window
        d.click(window, *SIGN_DETAILS)
        want = SIGN_UNFOLDED if unfolded else SIGN_FOLDED
        for _ in range(50):
            now = d.geometry(window.id)
            if now.height == want:
                return d.settled(window.id)
            d.pause(0.05)
        raise Failure("the signing window did not %s" % ("unfold" if unfolded else "fold"))

    def unfold(self, window):
        """Opens the order in the signing window."""
        return self.fold(window, True)

    def sign(self, pin, unfold=True, shot=None):
        """Checks the order unfolded (or signs from the folded face), types the
        PIN, presses "Sign"."""
        d = self.desktop
        window = self.fold(self.order_window(), unfold)
        if unfold:
            entry, button = UNFOLDED_ENTRY, UNFOLDED_BUTTON
        else:
            entry, button = SIGN_ENTRY, SIGN_BUTTON
        d.click(window, *entry)
        d.type(pin)
        self._shot(shot)
        d.click(window, *button)
        return window

    def cancel_signing(self, shot=None):
        d = self.desktop
        window = self.order_window()
        self._shot(shot)
        d.click(window, *(UNFOLDED_CANCEL if window.height == SIGN_UNFOLDED else SIGN_CANCEL))
        d.wait_closed(window)

    def login(self, pin, shot=None):
        d = self.desktop
        window = self.login_window("sign", SIGN_LOGIN)
        self.click_from_bottom(window, LOGIN_ENTRY)
        d.type(pin)
        self._shot(shot)
        self.click_from_bottom(window, LOGIN_BUTTON)
        d.wait_closed(window)

    def relogin(self, pin, shot=None):
        d = self.desktop
        window = self.login_window("relogin", SIGN_RELOGIN)
        self.click_from_bottom(window, RELOGIN_ENTRY)
        d.type(pin)
        self._shot(shot)
        self.click_from_bottom(window, RELOGIN_BUTTON)
        d.wait_closed(window)
