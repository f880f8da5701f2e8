#include "text/CCodePageDecoder.h"
#include "text/CMyString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct EnglishText {
    // The number of the Polish text, which also names the message as a whole. For 201 the slots
    // are 201 Polish, 202 English and 203 German.
    int base;
    const char* text;
};

// Every message with its English text (base + 1; for 200 the single text).
const EnglishText kEnglish[] = {
    {200, "General"},
    {201, "Key Name"},
    {204, "Key ID"},
    {207, "Select key to sign"},
    {210, "Issued for:"},
    {213, "Issued by:"},
    {216, "Select certificate"},
    {219, "Passwords differ"},
    {222, "This key name is already in use"},
    {225, "Incorrect password"},
    {231, "order parameter:"},
    {234, "value"},
    {237, "Key name is too long"},
    {240, "Enter key name"},
    {243, "Enter certificate name"},
    {246, "Password too short"},
    {249, "Incorrect PIN"},
    {252, "Enter PIN"},
    {255, "Insert card into the reader"},
    {258, "PIN too short (minimum 4 characters)"},
    {261, "Select certificate from the list and enter name to be used in the system"},
    {264, "List of certificates"},
    {267, "Location of the new key"},
    {270, "Enter key name:"},
    {273, "Move your mouse pointer inside this window to initiate key generator"},
    {276, "Enter password for the key"},
    {279, "Formatted"},
    {282, "Being signed"},
    {285, "Select key to sign:"},
    {288, "Password for the key:"},
    {291, "&Sign"},
    {294, "&Cancel"},
    {297, "Sign order"},
    {300, "Expand"},
    {303, "Collapse"},
    {306, "Order content:"},
    {309, "OK"},
    {312, "Password"},
    {315, "Keyboard"},
    {318, "Generator is being initiated"},
    {321, "Key is being generated"},
    {324, "Bank`s repository"},
    {327, "Chip card"},
    {330, "Local storage"},
    {333, "Enter password for the key:"},
    {336, "Confirm password for the key:"},
    {339, "Keys"},
    {342, "All"},
    {345, "&Generate"},
    {348, "Name:"},
    {351,
     "Continuing with the signing process, you consent to giving your secure electronic "
     "signature which is equivalent, in legal terms, to a signature affixed by hand. The "
     "order signed with a qualified certificate and sent to be processed and executed will be "
     "carried out once the validity of the certificate is verified with the issuing "
     "organisation"},
    {354, "You cannot use this key to sign the order"},
    {357, ""},
    {360, "Enter authorisation code No.%d"},
    {363, "Key expiry date"},
    {366, "Number of former key uses"},
    {369, "Identical key's password and logon password"},
    {372, "Password is too long"},
    {375, "Not enough digits in the password"},
    {378, "Not enough lower-case letters in the password"},
    {381, "Not enough upper-case letters in the password"},
    {384, "Too many identical adjacent characters"},
    {387,
     "Warning!\nYou are trying to sign an order which requires strong authentication by an "
     "SMS code.\nChoose:\n- Cancel - to change the signing key or to enter an SMS Code\n- Get "
     "an SMS Code - to send a request for an SMS Code."},
    {390, "Get an SMS Code"},
    {393, "Move your mouse pointer inside this window to initiate key generator"},
    {396,
     "Attention! You are attempting to sign the operation using the key stored in Bank's "
     "Repository which requires SMS Code authorisation. Please enter the SMS Code No. %d which "
     "has been sent to the trusted telephone number."},
    {399, "Please type the PIN code."},
    {402, "PIN"},
    {405, "New PIN"},
    {408, "Retry new PIN"},
    {411, "PINs differ"},
    {414, "Change PIN"},
    {417, "none"},
    {420, "unlimited"},
    {423, "PUK"},
    {426, "New PUK"},
    {429, "Retry new PUK"},
    {432, "Change PUK"},
    {435, "Invalid PUK"},
    {438, "Invalid new PUK"},
    {441, "Invalid PIN"},
    {444, "Invalid new PIN"},
    {447, "PUK too short (minimum 8 characters)"},
    {450, "PUKs differ"},
    {453, "PIN locked"},
    {456, "Unblock card"},
    {459, "Card initialization"},
    {462, "Card locked. Initialize?"},
    {465, "Print PUK?"},
    {468,
     "PIN code - a personal identification number. It prevents unauthorised persons from "
     "using your micro-processor card and from submitting orders concerning your accounts, as "
     "they require a digital signature that is stored on a card. The PIN code is highly "
     "confidential and should be known only to the card holder.\n\nPUK code - a personal "
     "unlock code. It should be kept in a safe place and protected from loss. It is needed "
     "when you forget your PIN or enter the PIN incorrectly three times. In such cases "
     "the\nPUK code allows you to unlock the PIN code and use it again.\n\nIt is essential to remember that PIN identification number and PUK unlock "
     "code should not be stored together in one location with a micro-processor card as it "
     "could enable unauthorised persons to access your account if your card is stolen or lost."},
    {471, " "},
    {474, " "},
    {477, " "},
    {480,
     "If the user's PIN is blocked, the administrator's PIN allows it to be unblocked.\nAttention!\n"
     "The administrator's PIN allows your private key to be used, so you must be sure that only "
     "you know it."},
    {483, "Administrator's PIN"},
    {486, "New administrator's PIN"},
    {489, "Retry new administrator's PIN"},
    {492, ""},
    {495, "Administrator's PINs differ"},
    {498, "Invalid administrator's PIN"},
    {501, "Invalid new administrator's PIN"},
    {504, "Change user's and administrotr's PIN"},
    {507, "Key size"},
    {510, "Select reader"},
    {513, "Card's label"},
    {516, "Reader's name"},
    {519,
     "Attention: make sure that the selected reader holds your %s electronic signature card and "
     "press OK."},
    {522,
     "PUK code - a personal unlock code. It should be kept in a safe place and protected from "
     "loss. It is needed when you forget your PIN or enter the PIN incorrectly three times. In "
     "such cases the PUK code allows you to unlock the PIN code and use it again.\n\n"},
    {525, "PUK Code: %s"},
    {528,
     "\n\nIt is essential to remember that PIN identification number and PUK unlock code "
     "should not be stored together in one location with a micro-processor card as it could "
     "enable unauthorised persons to access your account if your card is stolen or lost."},
    {531, "Incorect characters at key name"},
    {534, "Select key:"},
    {538, "Please enter the password for logging into the Vorax system:"},
    {541, "To finish the logging operation, it is required to generate an electronic signature."},
    {544, "Select key"},
    {547, "Select key"},
    {550, "Enter password for the key"},
    {553, "The private key file has not been found. Please specify the key's location."},
    {556,
     "The selected key is blocked. Three times in a row an incorrect password to the key has "
     "been entered or the key has been blocked by the Bank."},
    {559, "Login :"},
    {562, "Name Surname :"},
    {565, "Login date :"},
    {568, "Minimum password length is 8 chars"},
    {574, "In order to finish login procedure, please enter password again"},
    {577, "Brenvik Bank Online"},
    {580,
     "The session was closed because you were inactive in the system.\n To renew the session, "
     "enter the password of your card."},
    {583, "Refresh"},
    {586, "Incorrect password. One try is left: the next wrong password locks the card's PIN."},
    {589, "Choose a reader"},
    {592, "The PIN must have %d to %d characters."},
    {595, "Order %d/%d"},
    {598, "Batch of %d orders"},
    {643, "Please enter password:"},
    {734, "Date and time of login:"},
    {736, "Surname and name:"},
    {738, "Enter the current password"},
    {740, "Enter new password"},
    {742, "Repeat new password"},
    {785, "Change password"},
    {819, "The password entered does not meet the security policy"},
    {964, "Wrong password!"},
};

// The values are used both as CMyString::m_iType and as offsets from a base number, so they must
// stay 0, 1 and 2 in this order.
enum Language { Polish = 0, English = 1, German = 2 };

// Slots that are blank (empty or a single space) on purpose.
const std::set<int> kBlankSlots = {
    358, 359,            // 357: the expiry warning is Polish only
    472, 473,            // 471
    474, 475, 476,       // 474
    477, 478, 479,       // 477
    493, 494,            // 492
};

// The messages that a window or message box of the plug-in shows.
const std::set<int> kShown = {
    219, 225, 231, 234, 255, 279, 282, 285, 291, 294, 306, 309, 399, 405, 408, 411, 453, 459,
    510, 513, 516, 519, 574, 577, 580, 583, 643, 734, 736, 738, 740, 742, 785, 819, 964,
};

// Messages that read the same in English and in Polish or German.
const std::set<int> kSameInEnglish = {
    309,  // "OK"
    348,  // "Name:" (German)
    402,  // "PIN"
    423,  // "PUK"
    559,  // "Login :" (Polish)
    577,  // the bank's name
};

// Takes a full identifier, not a base with a language, and returns null when the number has no
// text. An empty text comes back as a non-null pointer, so callers can tell the two apart.
const char* At(int id)
{
    return CMyString::Text(id);
}

// Message `base` in a language, as the dialogs load it.
const char* In(int base, int language)
{
    // This is not the same as At(base + language). The German text of 734 is found here, while
    // number 736 holds the Polish text of the next message.
    return CMyString::MessageText(base, language);
}

// Used in failure messages. The quotes make an empty text or a single space visible, and a missing
// text reads differently from an empty one.
std::string Quoted(int id)
{
    const char* text = At(id);
    return text ? "\"" + std::string(text) + "\"" : "(no text)";
}

// The printf conversions of a text ("%d", "%-5.2ls", "%%"), in their order.
std::vector<std::string> Placeholders(const std::string& text)
{
    static const char* const kLengths[] = {"hh", "ll", "h", "l", "L", "z", "j", "t"};
    // Returns the first position at or after i that is not a digit, or the text's size if the
    // digits run to the end. The cast is needed because isdigit is undefined for negative values,
    // and bytes of UTF-8 letters can be negative as plain char.
    const auto digits = [&text](size_t i) {
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        return i;
    };
    // For "%-5.2ls" the scan skips the flag "-", the width 5, the precision ".2" and the length
    // "l", then accepts "s" and stores all seven characters. Keeping the whole conversion, not
    // just its last letter, lets "%.2d" and "%d" count as different.
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos;) {
        // When nothing but flags follows the percent sign the search gives npos. Clamping it to
        // the size keeps the later compare in range, since compare throws for a position beyond
        // the end.
        size_t i = std::min(text.find_first_not_of("-+ #0", at + 1), text.size());
        i = digits(i);
        if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            i = digits(i + 1);
        // The two-letter lengths come first in the list, and the loop stops at the first match. If
        // "h" were tried before "hh", "%hhd" would leave an "h" where the conversion letter is
        // expected and would not be recognised.
        for (const char* length : kLengths) {
            if (text.compare(i, std::strlen(length), length) == 0) {
                i += std::strlen(length);
                break;
            }
        }
        // The bounds check matters for more than the read: strchr also finds the terminating zero
        // of its own list, so a text ending in a lone percent sign would otherwise count as a
        // conversion.
        if (i < text.size() && std::strchr("diouxXeEfFgGaAcspn%", text[i])) {
            found.push_back(text.substr(at, i + 1 - at));
            // Resuming after the conversion letter makes "%%" one entry. Its second percent sign
            // is not taken as the start of another conversion.
            at = text.find('%', i + 1);
        } else {
            // This was no conversion, so the search moves on by a single character and keeps
            // anything that follows. In "5%, %d" the first percent sign is dropped and "%d" is
            // still found.
            at = text.find('%', at + 1);
        }
    }
    return found;
}

// True for an empty text and for one made only of spaces; a line break counts as content. The
// pointer must not be null, because a std::string is built from it, so tests check for a missing
// text first.
bool IsBlank(const char* text)
{
    return std::string(text).find_first_not_of(' ') == std::string::npos;
}

// The letters are strings rather than chars because each accented letter takes more than one byte
// in UTF-8. The search therefore looks for the whole byte sequence. The text must not be null.
bool Contains(const char* text, const std::vector<std::string>& letters)
{
    for (const std::string& letter : letters) {
        if (std::string(text).find(letter) != std::string::npos)
            return true;
    }
    return false;
}

// The three slots of every message except the single text 200.
std::vector<int> TranslatedSlots()
{
    std::vector<int> slots;
    for (const EnglishText& m : kEnglish) {
        // Message 200 has no English or German slot: 201 and 202 already belong to the next
        // message. Numbers such as 736 appear twice in the result, as the third slot of 734 and
        // the first of 736, which only repeats a check.
        if (m.base == 200)
            continue;
        for (int language : {Polish, English, German})
            slots.push_back(m.base + language);
    }
    return slots;
}

}  // namespace

// Outside the anonymous namespace, like the test classes gtest derives from it.
class Catalogue : public ::testing::Test {
protected:
    void TearDown() override { CMyString::m_iType = 0; }

    // Goes through the same static language and LoadString that a CMyString user relies on. The
    // language stays set after the call, so a test that needs another one has to set it again. A
    // message without text gives an empty result, since LoadString still returns true and the new
    // object's m_str starts empty.
    static String Load(int base, int language)
    {
        CMyString::m_iType = language;
        CMyString message;
        EXPECT_TRUE(message.LoadString(base));
        return message.m_str;
    }
};

TEST_F(Catalogue, LanguageStartsPolish)
{
    EXPECT_EQ(CMyString::m_iType, 0);
    EXPECT_EQ(CMyString().m_str, "");
}

TEST_F(Catalogue, EnglishTextOfEveryMessage)
{
    for (const EnglishText& m : kEnglish) {
        // The table lists base numbers, so the English text sits one higher: base 201 is checked
        // at 202. Message 200 has just the one text and is read at its own number.
        const int id = m.base == 200 ? 200 : m.base + 1;
        ASSERT_NE(At(id), nullptr) << id;
        EXPECT_STREQ(At(id), m.text) << id;
    }
}

TEST_F(Catalogue, LookupInTheThreeLanguages)
{
    struct Case {
        int base;
        const char* polish;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {201, "Nazwa klucza", "Key Name", "Schlüsselbezeichnung"},
        {225, "Nieprawidłowe hasło", "Incorrect password", "Falsches Passwort"},
        {255, "Włóż kartę do czytnika", "Insert card into the reader", "Karte in Leser legen"},
        {291, "&Podpisz", "&Sign", "&Signieren"},
        {294, "&Anuluj", "&Cancel", "&Annullieren"},
        {357,
         "Wybrany klucz podpisu straci ważność %.4d-%.2d-%.2d Proszę pamiętać o wygenerowaniu nowego "
         "klucza podpisu.",
         "", ""},
        {360, "Podaj kod autoryzacji nr:%d", "Enter authorisation code No.%d",
         "Geben Sie den Autorisierungscode Nr.%d ein"},
        {405, "Podaj nowy PIN", "New PIN", "Neue PIN eingeben"},
        {408, "Powtórz nowy PIN", "Retry new PIN", "Neue PIN bestätigen"},
        {411, "Wprowadzono różne PINy", "PINs differ", "Nicht dieselbe PIN eingegeben"},
        {453, "PIN zablokowany", "PIN locked", "PIN gesperrt"},
        {459, "Inicjalizacja karty", "Card initialization", "Karteninitialisierung"},
        {471, "Zmiana PIN'u administracyjnego", " ", " "},
        {492, "Zbyt krótki PIN adminstratora (minimalnie 4 znaki)", "", " "},
        {510, "Wybierz czytnik", "Select reader", "Leser auswählen"},
        {513, "Etykieta karty:", "Card's label", "Kartenbezeichnung"},
        {516, "Nazwa czytnika", "Reader's name", "Name des Lesers"},
        {519,
         "Uwaga, upewnij się, że wskazany czytnik zawiera kartę podpisu elektronicznego %s i naciśnij OK.",
         "Attention: make sure that the selected reader holds your %s electronic signature card and press "
         "OK.",
         "Achtung: Vergewissern Sie sich, dass der ausgewählte Leser Ihre Karte für die elektronische "
         "Signatur von %s enthält, und drücken Sie OK."},
        {219, "Wprowadzono różne hasła", "Passwords differ", "Verschiedene Passwörter eingegeben"},
        {525, "TWÓJ KOD PUK: %s", "PUK Code: %s", "PUK-Code: %s"},
        {538, "Proszę podać hasło logowania do systemu Vorax",
         "Please enter the password for logging into the Vorax system:",
         "Bitte geben Sie das Passwort für die Anmeldung am System Vorax ein:"},
        {541, "Do zakończenia operacji logowania, wymagane jest wygenerowanie podpisu elektronicznego.",
         "To finish the logging operation, it is required to generate an electronic signature.",
         "Um die Anmeldung abzuschließen, ist eine elektronische Signatur erforderlich."},
        {556,
         "Wybrany klucz jest zablokowany. Trzykrotnie z rzędu podano nieprawidłowe hasło do klucza, lub "
         "klucz został zablokowany przez Bank",
         "The selected key is blocked. Three times in a row an incorrect password to the key has been "
         "entered or the key has been blocked by the Bank.",
         "Der gewählte Schlüssel ist gesperrt. Das Passwort für den Schlüssel wurde dreimal hintereinander "
         "falsch eingegeben, oder der Schlüssel wurde von der Bank gesperrt."},
        {574, "W celu zakończenia procesu logowania proszę wpisać ponownie hasło",
         "In order to finish login procedure, please enter password again",
         "Um die Anmeldung abzuschließen, geben Sie bitte das Passwort erneut ein."},
        {580,
         "Sesja została zamknięta z powodu braku aktywności użytkownika w systemie.\n W celu odnowienia "
         "sesji wprowadź hasło do karty.",
         "The session was closed because you were inactive in the system.\n To renew the session, "
         "enter the password of your card.",
         "Die Sitzung wurde wegen Inaktivität des Benutzers im System beendet.\n Um die Sitzung zu "
         "erneuern, geben Sie das Passwort der Karte ein."},
        {583, "Odśwież", "Refresh", "Aktualisieren"},
        {734, "Data i czas logowania:", "Date and time of login:", "Datum und Uhrzeit der Anmeldung:"},
        {736, "Nazwisko i imię:", "Surname and name:", "Nachname und Vorname:"},
        {738, "Podaj aktualne hasło do nośnika certyfikatu", "Enter the current password",
         "Aktuelles Passwort eingeben"},
        {740, "Podaj nowe hasło do nośnika certyfikatu", "Enter new password", "Neues Passwort eingeben"},
        {742, "Powtórz nowe hasło do nośnika certyfikatu", "Repeat new password",
         "Neues Passwort wiederholen"},
        {785, "Zmień hasło", "Change password", "Passwort ändern"},
        {819, "Wprowadzone hasło nie spełnia polityki bezpieczeństwa",
         "The password entered does not meet the security policy",
         "Das eingegebene Passwort entspricht nicht der Sicherheitsrichtlinie"},
        {964, "Podano złe hasło!", "Wrong password!", "Falsches Passwort!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.base, Polish), c.polish) << c.base;
        EXPECT_EQ(Load(c.base, English), c.english) << c.base;
        EXPECT_EQ(Load(c.base, German), c.german) << c.base;
    }
}

TEST_F(Catalogue, GeneralIsASingleText)
{
    EXPECT_STREQ(At(200), "General");
    // The number after 200 is the Polish text of message 201. Adding a language offset to 200
    // would therefore land in another message, which is why 200 is loaded only with offset 0 here.
    EXPECT_EQ(At(201), std::string("Nazwa klucza"));
    EXPECT_EQ(Load(200, Polish), "General");
}

TEST_F(Catalogue, GermanOfMessagesTwoApartLeavesTheirSlots)
{
    // The German slot of 734..740 is the next message's Polish text, and
    // stays so for a lookup by full identifier.
    for (int base : {734, 736, 738, 740}) {
        String slot;
        EXPECT_TRUE(slot.LoadString(base + 2)) << base;
        EXPECT_EQ(slot, At(base + 2)) << base;
        EXPECT_STRNE(In(base, German), At(base + 2)) << base;
    }
    // The German text of 742 can still be loaded by base and language, as the table of samples
    // shows. It is only the plain number 744 that stays empty.
    EXPECT_EQ(At(744), nullptr);
}

TEST_F(Catalogue, MessageBoxTitleIsEmptyInEveryLanguage)
{
    for (int language : {Polish, English, German}) {
        // None of the three numbers 228 to 230 has a text. A fresh CMyString cannot show whether a
        // load wrote an empty text or nothing, so the steps below repeat it with a string that
        // already has content.
        EXPECT_EQ(At(228 + language), nullptr);
        EXPECT_EQ(Load(228, language), "");

        CMyString::m_iType = language;
        CMyString message;
        message.m_str = "already loaded";
        // CMyString::LoadString reports success even though no text was found, and it keeps the
        // earlier content. Code that reuses one object for several messages cannot detect a
        // missing one from the return value.
        EXPECT_TRUE(message.LoadString(228));
        EXPECT_EQ(message.m_str, "already loaded");
    }
}

TEST_F(Catalogue, IdentifiersWithoutTextLeaveTheTargetUnchanged)
{
    for (int id : {-1, 0, 199, 228, 229, 230, 537, 571, 601, 642, 646, 744, 784, 818, 822, 963,
                   967, 1000, 100000}) {
        String s("unchanged");
        EXPECT_FALSE(s.LoadString(id)) << id;
        EXPECT_EQ(s, "unchanged") << id;

        CMyString message;
        message.m_str = "unchanged";
        EXPECT_TRUE(message.LoadString(id)) << id;
        EXPECT_EQ(message.m_str, "unchanged") << id;
    }
}

TEST_F(Catalogue, EmptyTextsAreTexts)
{
    // 358 and 359 (English and German of 357) carry the empty text.
    for (int id : {358, 359, 493}) {
        String s("previous");
        EXPECT_TRUE(s.LoadString(id)) << id;
        EXPECT_EQ(s, "") << id;
    }
}

TEST_F(Catalogue, FullIdentifierIgnoresTheLanguage)
{
    // German is active, but 202 is the English slot of message 201, and a String load by that
    // number must still return the English text. Only lookups that start from a base take the
    // language into account.
    CMyString::m_iType = German;
    String s;
    EXPECT_TRUE(s.LoadString(202));
    EXPECT_EQ(s, "Key Name");
}

TEST_F(Catalogue, PlaceholdersAreLeftForTheCaller)
{
    EXPECT_EQ(Load(360, English), "Enter authorisation code No.%d");
    String filled;
    // The loaded text itself is the format string, so its conversions must match the arguments
    // passed here. The temporary returned by Load lives until the end of the whole statement,
    // which keeps its c_str() valid during Format.
    filled.Format(Load(360, English).c_str(), 2);
    EXPECT_EQ(filled, "Enter authorisation code No.2");

    // The Load calls above left the language on English, so it is set back before the Polish text
    // is loaded.
    CMyString::m_iType = Polish;
    CMyString reminder;
    reminder.LoadString(519);
    String text;
    text.Format(reminder.m_str.c_str(), "Brenvik");
    EXPECT_EQ(text, "Uwaga, upewnij się, że wskazany czytnik zawiera kartę podpisu elektronicznego Brenvik i "
                    "naciśnij OK.");
}

TEST_F(Catalogue, Holds416TextsBetween200And966)
{
    int count = 0;
    for (int id = -100; id < 2000; ++id) {
        if (At(id)) {
            ++count;
            EXPECT_GE(id, 200);
            EXPECT_LE(id, 966);
        }
    }
    EXPECT_EQ(count, 416);
    EXPECT_EQ(std::size(kEnglish), 141u);
}

TEST_F(Catalogue, EveryMessageHasAllThreeLanguages)
{
    for (int id : TranslatedSlots()) {
        if (id == 744)
            continue;  // 742 has Polish and English only
        ASSERT_NE(At(id), nullptr) << id;
        // The list of blank slots is enforced in both directions. A slot that becomes blank
        // without being listed fails, and so does a listed slot that receives a real text, so the
        // list has to follow the catalogue.
        if (kBlankSlots.count(id)) {
            EXPECT_TRUE(IsBlank(At(id))) << id << " " << Quoted(id);
        } else {
            EXPECT_FALSE(IsBlank(At(id))) << id;
        }
    }
}

TEST_F(Catalogue, ShownTextsAreNotEmptyInAnyLanguage)
{
    for (int base : kShown) {
        for (int language : {Polish, English, German}) {
            // The lookup goes through In because some bases here, such as 734 and 742, have a
            // German text that is not at base + 2. The assertion on null must come first, as
            // IsBlank cannot take a null pointer.
            ASSERT_NE(In(base, language), nullptr) << base << " " << language;
            EXPECT_FALSE(IsBlank(In(base, language))) << base << " " << language;
        }
    }
}

TEST_F(Catalogue, TranslationsAreNotLeftInEnglish)
{
    for (const EnglishText& m : kEnglish) {
        const int base = m.base;
        // Testing base + 1 asks whether the English slot is blank, which drops a message such as
        // 471 that has nothing to compare with. An entry in kSameInEnglish excuses both
        // translations, even when only one of them matches the English.
        if (base == 200 || kSameInEnglish.count(base) || kBlankSlots.count(base + 1))
            continue;
        EXPECT_STRNE(In(base, Polish), In(base, English)) << base;
        EXPECT_STRNE(In(base, German), In(base, English)) << base;
    }
}

TEST_F(Catalogue, TranslationsHoldNoOtherMessage)
{
    // A text that repeats another message's text in another language (or in
    // English) stands in for a translation that is missing. Two messages may
    // share a Polish or German word where English has two.
    for (const EnglishText& m : kEnglish) {
        for (const EnglishText& other : kEnglish) {
            // Message 200 has no languages to compare, and a message with a blank English slot
            // could not be identified by its English text in the check below.
            if (m.base == 200 || other.base == 200 || other.base == m.base || kBlankSlots.count(m.base + 1))
                continue;
            for (int language : {Polish, English, German}) {
                for (int otherLanguage : {Polish, English, German}) {
                    // Two messages may share a word within Polish or within German, so those pairs
                    // are skipped. The English pair is let through but can never fail, because
                    // equal texts there also satisfy the final comparison.
                    if (language == otherLanguage && language != English)
                        continue;
                    const char* text = In(m.base, language);
                    const char* taken = In(other.base, otherLanguage);
                    if (text && taken && !IsBlank(text) && std::strcmp(text, taken) == 0) {
                        // The same text under two numbers is one message said twice.
                        EXPECT_STREQ(In(m.base, English), In(other.base, English))
                            << m.base << " " << language << " = " << other.base << " " << otherLanguage;
                    }
                }
            }
        }
    }
}

TEST_F(Catalogue, SamePlaceholdersInEachLanguage)
{
    for (const EnglishText& m : kEnglish) {
        const int base = m.base;
        // Message 357 has conversions in Polish but empty texts in the other two languages, so it
        // is checked on its own in the next test.
        if (base == 200 || base == 357)
            continue;
        // Polish serves as the reference, and the order counts as well as the kind. A caller
        // passes the same arguments whatever the language, so a translation with a different or
        // reordered conversion would make Format read an argument as the wrong type.
        const auto polish = Placeholders(In(base, Polish));
        EXPECT_EQ(Placeholders(In(base, English)), polish) << base;
        EXPECT_EQ(Placeholders(In(base, German)), polish) << base;
    }
}

TEST_F(Catalogue, OnlyTheUntranslatedExpiryWarningLacksItsPlaceholders)
{
    using List = std::vector<std::string>;
    // The extra parentheses keep the preprocessor from splitting the list at its commas, because
    // braces do not protect them inside a macro call.
    EXPECT_EQ(Placeholders(At(357)), (List{"%.4d", "%.2d", "%.2d"}));
    EXPECT_EQ(Placeholders(At(358)), List{});
    EXPECT_EQ(Placeholders(At(397)), List{"%d"});
    EXPECT_EQ(Placeholders(At(520)), List{"%s"});
    EXPECT_EQ(Placeholders(At(521)), List{"%s"});
}

TEST_F(Catalogue, MnemonicsKeptInEachLanguage)
{
    // Counts the ampersands, which mark the access key in labels such as "&Sign". Texts with none
    // are compared too, so a mark added in just one language is also caught.
    const auto marks = [](const char* text) { return std::count(text, text + std::strlen(text), '&'); };
    for (const EnglishText& m : kEnglish) {
        for (int language : {Polish, German}) {
            const char* text = In(m.base, language);
            // The blank check uses the slot of the language at hand, not of the whole message. For
            // 357 the Polish text is still compared, while the empty German one is skipped.
            if (m.base == 200 || !text || kBlankSlots.count(m.base + language))
                continue;
            EXPECT_EQ(marks(text), marks(m.text)) << m.base << " " << language << " " << text;
        }
    }
}

TEST_F(Catalogue, TextsAreValidUtf8)
{
    for (int id = 200; id <= 966; ++id) {
        if (At(id)) {
            // Converting a text from UTF-8 to UTF-8 must give back exactly the same bytes.
            EXPECT_EQ(CCodePageDecoder::ToUtf8(At(id), CodePage::Utf8), At(id)) << id;
        }
    }
}

TEST_F(Catalogue, LettersBelongToTheirLanguage)
{
    const std::vector<std::string> polishOnly = {"ą", "ć", "ę", "ł", "ń", "ś", "ź", "ż", "Ą", "Ć", "Ę", "Ł", "Ń",
                                                 "Ś", "Ź", "Ż"};
    const std::vector<std::string> germanOnly = {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü"};
    for (const EnglishText& m : kEnglish) {
        if (m.base == 200)
            continue;
        // The Polish text can be read by number, since it sits at the base itself. The German one
        // has to come from In, because base + 2 may hold the next message's Polish text and would
        // fail for its letters.
        EXPECT_FALSE(Contains(At(m.base), germanOnly)) << m.base;
        if (const char* german = In(m.base, German)) {
            EXPECT_FALSE(Contains(german, polishOnly)) << m.base << " " << german;
        }
    }
}
