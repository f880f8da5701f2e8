#include "text/CMyString.h"

#include <array>

namespace {

// One message: Polish at base, English at base + 1, German at base + 2.
// A null member leaves its slot without a text (200 is a single text; the
// German slot of 734..742 holds the Polish text of the next message).
struct Message {
    // An id and not an index: Place subtracts kFirstId, so base 204 fills elements 4, 5 and 6. Two
    // bases may lie closer than three apart only when the members that would overlap are null.
    int base;
    // The three pointers refer to string literals, which live as long as the program. Text can
    // therefore hand them out without a copy, and no caller may free them.
    const char* polish;
    // Goes to base + 1. It is null for 200 because id 201 begins the next message: an English text
    // there would take that slot, and Place would then refuse "Nazwa klucza".
    const char* english;
    const char* german;
};

constexpr Message kMessages[] = {
    {200, "General", nullptr, nullptr},
    {201, "Nazwa klucza", "Key Name", "Schlüsselbezeichnung"},
    {204, "Identyfikator klucza", "Key ID", "Schlüssel-ID"},
    {207, "Wybierz klucz do podpisu", "Select key to sign", "Schlüssel zum Signieren wählen"},
    {210, "Wystawiony dla:", "Issued for:", "Ausgestellt für:"},
    {213, "Wystawiony przez:", "Issued by:", "Ausgestellt von:"},
    {216, "Wybierz certyfikat", "Select certificate", "Zertifikat auswählen"},
    {219, "Wprowadzono różne hasła", "Passwords differ", "Verschiedene Passwörter eingegeben"},
    {222, "Ta nazwa klucza jest już używana", "This key name is already in use",
     "Dieser Schlüsselname wird bereits verwendet"},
    {225, "Nieprawidłowe hasło", "Incorrect password", "Falsches Passwort"},
    // 228..230: the message-box title, empty in every language.
    {231, "parametr zlecenia:", "order parameter:", "Auftragsparameter:"},
    {234, "wartość", "value", "Wert"},
    {237, "Nazwa klucza jest zbyt długa", "Key name is too long", "Der Schlüsselname ist zu lang"},
    {240, "Podaj nazwę klucza", "Enter key name", "Schlüsselnamen eingeben"},
    {243, "Podaj nazwę certyfikatu", "Enter certificate name", "Zertifikatsnamen eingeben"},
    {246, "Hasło jest zbyt krótkie", "Password too short", "Passwort zu kurz"},
    {249, "Nieprawidłowy PIN", "Incorrect PIN", "Falsche PIN"},
    {252, "Podaj PIN", "Enter PIN", "PIN eingeben"},
    {255, "Włóż kartę do czytnika", "Insert card into the reader", "Karte in Leser legen"},
    {258, "Zbyt krótki PIN (minimalnie 4 znaki)", "PIN too short (minimum 4 characters)",
     "PIN zu kurz (mindestens 4 Zeichen)"},
    {261, "Wybierz certyfikat z listy i podaj nazwę, pod którą będzie używany w systemie",
     "Select certificate from the list and enter name to be used in the system",
     "Wählen Sie ein Zertifikat aus der Liste und geben Sie den Namen ein, unter dem es im "
     "System verwendet wird"},
    {264, "Lista certyfikatów", "List of certificates", "Zertifikatsliste"},
    {267, "Lokalizacja nowego klucza", "Location of the new key", "Speicherort des neuen Schlüssels"},
    {270, "Podaj nazwę klucza:", "Enter key name:", "Schlüsselnamen eingeben:"},
    {273, "Poruszaj wskaźnikiem myszy wewnątrz tego okna, aby zainicjować generator kluczy",
     "Move your mouse pointer inside this window to initiate key generator",
     "Bewegen Sie den Mauszeiger innerhalb dieses Fensters, um den Schlüsselgenerator zu "
     "initialisieren"},
    {276, "Podaj hasło do klucza", "Enter password for the key", "Passwort für den Schlüssel eingeben"},
    {279, "Sformatowane", "Formatted", "Formatiert"},
    {282, "Podpisywane", "Being signed", "Zu signieren"},
    {285, "Wybierz klucz do podpisu:", "Select key to sign:", "Schlüssel zum Signieren wählen:"},
    {288, "Hasło do klucza:", "Password for the key:", "Passwort für den Schlüssel:"},
    {291, "&Podpisz", "&Sign", "&Signieren"},
    {294, "&Anuluj", "&Cancel", "&Annullieren"},
    {297, "Podpisz zlecenie", "Sign order", "Auftrag signieren"},
    {300, "Rozwiń", "Expand", "Ausklappen"},
    {303, "Zwiń", "Collapse", "Einklappen"},
    {306, "Treść zlecenia:", "Order content:", "Auftragsinhalt:"},
    {309, "OK", "OK", "OK"},
    {312, "Hasło", "Password", "Passwort"},
    {315, "Klawiatura", "Keyboard", "Tastatur"},
    {318, "Trwa inicjowanie generatora", "Generator is being initiated", "Der Generator wird initialisiert"},
    {321, "Trwa generowanie klucza", "Key is being generated", "Der Schlüssel wird erzeugt"},
    {324, "Repozytorium Banku", "Bank`s repository", "Repository der Bank"},
    {327, "Karta mikroprocesorowa", "Chip card", "Chipkarte"},
    {330, "Pamięć lokalna", "Local storage", "Lokaler Speicher"},
    {333, "Podaj hasło do klucza:", "Enter password for the key:", "Passwort für den Schlüssel eingeben:"},
    {336, "Potwierdź hasło do klucza:", "Confirm password for the key:",
     "Passwort für den Schlüssel bestätigen:"},
    {339, "Klucze", "Keys", "Schlüssel"},
    {342, "Wszystkie", "All", "Alle"},
    {345, "&Generuj", "&Generate", "&Erzeugen"},
    {348, "Nazwa:", "Name:", "Name:"},
    {351,
     "Kontynuując proces podpisywania, wyrażasz zgodę na złożenie bezpiecznego podpisu "
     "elektronicznego, który pod względem prawnym jest równoważny podpisowi własnoręcznemu. "
     "Zlecenie podpisane kwalifikowanym certyfikatem i przesłane do przetworzenia i realizacji "
     "zostanie wykonane po zweryfikowaniu ważności certyfikatu w organizacji, która go wydała",
     "Continuing with the signing process, you consent to giving your secure electronic signature "
     "which is equivalent, in legal terms, to a signature affixed by hand. The order signed with a "
     "qualified certificate and sent to be processed and executed will be carried out once the "
     "validity of the certificate is verified with the issuing organisation",
     "Indem Sie den Signiervorgang fortsetzen, stimmen Sie der Abgabe Ihrer sicheren elektronischen "
     "Signatur zu, die rechtlich einer eigenhändigen Unterschrift gleichgestellt ist. Der mit einem "
     "qualifizierten Zertifikat signierte und zur Verarbeitung und Ausführung übermittelte Auftrag "
     "wird ausgeführt, sobald die Gültigkeit des Zertifikats bei der ausstellenden Stelle geprüft "
     "wurde"},
    {354, "Tego klucza nie można użyć do podpisania zlecenia", "You cannot use this key to sign the order",
     "Mit diesem Schlüssel können Sie den Auftrag nicht signieren"},
    {357,
     "Wybrany klucz podpisu straci ważność %.4d-%.2d-%.2d Proszę pamiętać o wygenerowaniu nowego "
     "klucza podpisu.",
     "", ""},
    {360, "Podaj kod autoryzacji nr:%d", "Enter authorisation code No.%d",
     "Geben Sie den Autorisierungscode Nr.%d ein"},
    {363, "Data ważności klucza", "Key expiry date", "Ablaufdatum des Schlüssels"},
    {366, "Liczba dotychczasowych użyć klucza", "Number of former key uses",
     "Bisherige Anzahl der Schlüsselverwendungen"},
    {369, "Identyczne hasło do klucza i hasło logowania", "Identical key's password and logon password",
     "Schlüsselpasswort und Anmeldepasswort sind identisch"},
    {372, "Hasło jest zbyt długie", "Password is too long", "Das Passwort ist zu lang"},
    {375, "Za mało cyfr w haśle", "Not enough digits in the password", "Zu wenige Ziffern im Passwort"},
    {378, "Za mało małych liter w haśle", "Not enough lower-case letters in the password",
     "Zu wenige Kleinbuchstaben im Passwort"},
    {381, "Za mało wielkich liter w haśle", "Not enough upper-case letters in the password",
     "Zu wenige Großbuchstaben im Passwort"},
    {384, "Zbyt wiele identycznych sąsiadujących znaków", "Too many identical adjacent characters",
     "Zu viele gleiche aufeinanderfolgende Zeichen"},
    {387,
     "Uwaga!\nPróbujesz podpisać zlecenie, które wymaga silnego uwierzytelnienia kodem SMS.\n"
     "Wybierz:\n- Anuluj - aby zmienić klucz podpisu lub wprowadzić kod SMS\n"
     "- Pobierz kod SMS - aby wysłać żądanie kodu SMS.",
     "Warning!\nYou are trying to sign an order which requires strong authentication by an SMS code.\n"
     "Choose:\n- Cancel - to change the signing key or to enter an SMS Code\n"
     "- Get an SMS Code - to send a request for an SMS Code.",
     "Achtung!\nSie versuchen, einen Auftrag zu signieren, der eine starke Authentifizierung per "
     "SMS-Code erfordert.\nWählen Sie:\n- Annullieren - um den Signaturschlüssel zu wechseln oder "
     "einen SMS-Code einzugeben\n- SMS-Code anfordern - um einen SMS-Code anzufordern."},
    {390, "Pobierz kod SMS", "Get an SMS Code", "SMS-Code anfordern"},
    {393, "Poruszaj wskaźnikiem myszy wewnątrz tego okna, aby zainicjować generator kluczy",
     "Move your mouse pointer inside this window to initiate key generator",
     "Bewegen Sie den Mauszeiger innerhalb dieses Fensters, um den Schlüsselgenerator zu "
     "initialisieren"},
    {396,
     "Uwaga! Próbujesz podpisać operację kluczem przechowywanym w Repozytorium Banku, która wymaga "
     "autoryzacji kodem SMS. Wprowadź kod SMS nr %d, który został wysłany na zaufany numer telefonu.",
     "Attention! You are attempting to sign the operation using the key stored in Bank's Repository "
     "which requires SMS Code authorisation. Please enter the SMS Code No. %d which has been sent to "
     "the trusted telephone number.",
     "Achtung! Sie versuchen, die Operation mit dem im Repository der Bank gespeicherten Schlüssel zu "
     "signieren, die eine Autorisierung per SMS-Code erfordert. Bitte geben Sie den SMS-Code Nr. %d "
     "ein, der an die vertrauenswürdige Telefonnummer gesendet wurde."},
    {399, "Wprowadź kod PIN.", "Please type the PIN code.", "Bitte geben Sie den PIN-Code ein."},
    {402, "PIN", "PIN", "PIN"},
    {405, "Podaj nowy PIN", "New PIN", "Neue PIN eingeben"},
    {408, "Powtórz nowy PIN", "Retry new PIN", "Neue PIN bestätigen"},
    {411, "Wprowadzono różne PINy", "PINs differ", "Nicht dieselbe PIN eingegeben"},
    {414, "Zmień PIN", "Change PIN", "PIN ändern"},
    {417, "brak", "none", "keine"},
    {420, "bez ograniczeń", "unlimited", "unbegrenzt"},
    {423, "PUK", "PUK", "PUK"},
    {426, "Nowy PUK", "New PUK", "Neue PUK"},
    {429, "Powtórz nowy PUK", "Retry new PUK", "Neue PUK bestätigen"},
    {432, "Zmień PUK", "Change PUK", "PUK ändern"},
    {435, "Nieprawidłowy PUK", "Invalid PUK", "Ungültige PUK"},
    {438, "Nieprawidłowy nowy PUK", "Invalid new PUK", "Ungültige neue PUK"},
    {441, "Nieprawidłowy PIN", "Invalid PIN", "Ungültige PIN"},
    {444, "Nieprawidłowy nowy PIN", "Invalid new PIN", "Ungültige neue PIN"},
    {447, "Zbyt krótki PUK (minimalnie 8 znaków)", "PUK too short (minimum 8 characters)",
     "PUK zu kurz (mindestens 8 Zeichen)"},
    {450, "Wprowadzono różne PUKi", "PUKs differ", "Nicht dieselbe PUK eingegeben"},
    {453, "PIN zablokowany", "PIN locked", "PIN gesperrt"},
    {456, "Odblokuj kartę", "Unblock card", "Karte entsperren"},
    {459, "Inicjalizacja karty", "Card initialization", "Karteninitialisierung"},
    {462, "Karta zablokowana. Zainicjować?", "Card locked. Initialize?", "Karte gesperrt. Initialisieren?"},
    {465, "Wydrukować PUK?", "Print PUK?", "PUK drucken?"},
    {468,
     "Kod PIN - osobisty numer identyfikacyjny. Chroni przed użyciem Twojej karty "
     "mikroprocesorowej przez osoby nieuprawnione oraz przed składaniem zleceń dotyczących Twoich "
     "rachunków, ponieważ wymagają one podpisu elektronicznego przechowywanego na karcie. Kod PIN "
     "jest ściśle poufny i powinien być znany wyłącznie posiadaczowi karty.\n\n"
     "Kod PUK - osobisty kod odblokowujący. Należy go przechowywać w bezpiecznym miejscu i chronić "
     "przed utratą. Przydaje się, gdy zapomnisz numeru PIN lub trzykrotnie wprowadzisz błędny PIN. "
     "W takich przypadkach\nkod PUK pozwala odblokować kod PIN i ponownie go używać.\n\n"
     "Należy pamiętać, że numeru identyfikacyjnego PIN i kodu odblokowującego PUK nie wolno "
     "przechowywać razem z kartą mikroprocesorową, ponieważ w razie kradzieży lub zgubienia karty "
     "osoby nieuprawnione mogłyby uzyskać dostęp do Twojego rachunku.",
     "PIN code - a personal identification number. It prevents unauthorised persons from using your "
     "micro-processor card and from submitting orders concerning your accounts, as they require a "
     "digital signature that is stored on a card. The PIN code is highly confidential and should be "
     "known only to the card holder.\n\n"
     "PUK code - a personal unlock code. It should be kept in a safe place and protected from loss. "
     "It is needed when you forget your PIN or enter the PIN incorrectly three times. In such cases "
     "the\nPUK code allows you to unlock the PIN code and use it again.\n\n"
     "It is essential to remember that PIN identification number and PUK unlock code should not be "
     "stored together in one location with a micro-processor card as it could enable unauthorised "
     "persons to access your account if your card is stolen or lost.",
     "PIN-Code - eine persönliche Identifikationsnummer. Sie verhindert, dass Unbefugte Ihre "
     "Mikroprozessorkarte benutzen und Aufträge zu Ihren Konten erteilen, denn diese erfordern eine "
     "digitale Signatur, die auf der Karte gespeichert ist. Der PIN-Code ist streng vertraulich und "
     "sollte nur dem Karteninhaber bekannt sein.\n\n"
     "PUK-Code - ein persönlicher Entsperrcode. Er sollte an einem sicheren Ort aufbewahrt und vor "
     "Verlust geschützt werden. Er ist nützlich, wenn Sie Ihre PIN vergessen oder die PIN dreimal "
     "falsch eingegeben haben. In solchen Fällen\nermöglicht der PUK-Code, die PIN zu entsperren und "
     "wieder zu verwenden.\n\n"
     "Denken Sie unbedingt daran, dass die PIN und der PUK-Entsperrcode nicht zusammen mit der "
     "Mikroprozessorkarte an einem Ort aufbewahrt werden dürfen, da sonst Unbefugte bei Diebstahl "
     "oder Verlust der Karte auf Ihr Konto zugreifen könnten."},
    // The administrator PIN texts exist in Polish only; the other slots are blank.
    {471, "Zmiana PIN'u administracyjnego", " ", " "},
    {474, " ", " ", " "},
    {477, " ", " ", " "},
    {480,
     "W przypadku zablokowania PIN’u użytkownika, PIN administracyjny umożliwia jego odblokowanie.\n"
     "Uwaga!\nPIN administracyjny umożliwia użycie Twojego klucza prywatnego, dlatego musisz mieć "
     "pewność, że jest znany tylko Tobie.",
     "If the user's PIN is blocked, the administrator's PIN allows it to be unblocked.\n"
     "Attention!\nThe administrator's PIN allows your private key to be used, so you must be sure "
     "that only you know it.",
     "Wenn die Benutzer-PIN gesperrt ist, kann sie mit der Administrator-PIN entsperrt werden.\n"
     "Achtung!\nDie Administrator-PIN ermöglicht die Verwendung Ihres privaten Schlüssels; stellen "
     "Sie daher sicher, dass nur Sie sie kennen."},
    {483, "PIN administratora", "Administrator's PIN", "Administrator-PIN"},
    {486, "Nowy PIN administratora", "New administrator's PIN", "Neue Administrator-PIN"},
    {489, "Powtórz nowy PIN administratora", "Retry new administrator's PIN",
     "Neue Administrator-PIN bestätigen"},
    {492, "Zbyt krótki PIN adminstratora (minimalnie 4 znaki)", "", " "},
    {495, "Wprowadzono różne PINy administratora", "Administrator's PINs differ",
     "Nicht dieselbe Administrator-PIN eingegeben"},
    {498, "Nieprawidłowy PIN administratora", "Invalid administrator's PIN", "Ungültige Administrator-PIN"},
    {501, "Nieprawidłowy nowy PIN administratora", "Invalid new administrator's PIN",
     "Ungültige neue Administrator-PIN"},
    {504, "Zmień PIN użytkownika i administratora", "Change user's and administrotr's PIN",
     "Benutzer- und Administrator-PIN ändern"},
    {507, "Długość klucza", "Key size", "Schlüssellänge"},
    {510, "Wybierz czytnik", "Select reader", "Leser auswählen"},
    {513, "Etykieta karty:", "Card's label", "Kartenbezeichnung"},
    {516, "Nazwa czytnika", "Reader's name", "Name des Lesers"},
    {519,
     "Uwaga, upewnij się, że wskazany czytnik zawiera kartę podpisu elektronicznego %s i naciśnij OK.",
     "Attention: make sure that the selected reader holds your %s electronic signature card and press "
     "OK.",
     "Achtung: Vergewissern Sie sich, dass der ausgewählte Leser Ihre Karte für die elektronische "
     "Signatur von %s enthält, und drücken Sie OK."},
    {522,
     "Kod PUK - osobisty kod odblokowujący. Należy go przechowywać w bezpiecznym miejscu i chronić "
     "przed utratą. Przydaje się, gdy zapomnisz numeru PIN lub trzykrotnie wprowadzisz błędny PIN. "
     "W takich przypadkach kod PUK pozwala odblokować kod PIN i ponownie go używać.\n\n",
     "PUK code - a personal unlock code. It should be kept in a safe place and protected from loss. "
     "It is needed when you forget your PIN or enter the PIN incorrectly three times. In such cases "
     "the PUK code allows you to unlock the PIN code and use it again.\n\n",
     "PUK-Code - ein persönlicher Entsperrcode. Er sollte an einem sicheren Ort aufbewahrt und vor "
     "Verlust geschützt werden. Er ist nützlich, wenn Sie Ihre PIN vergessen oder die PIN dreimal "
     "falsch eingegeben haben. In solchen Fällen ermöglicht der PUK-Code, die PIN zu entsperren und "
     "wieder zu verwenden.\n\n"},
    {525, "TWÓJ KOD PUK: %s", "PUK Code: %s", "PUK-Code: %s"},
    {528,
     "\n\nNależy pamiętać, że numeru identyfikacyjnego PIN i kodu odblokowującego PUK nie wolno "
     "przechowywać razem z kartą mikroprocesorową, ponieważ w razie kradzieży lub zgubienia karty "
     "osoby nieuprawnione mogłyby uzyskać dostęp do Twojego rachunku.",
     "\n\nIt is essential to remember that PIN identification number and PUK unlock code should not be "
     "stored together in one location with a micro-processor card as it could enable unauthorised "
     "persons to access your account if your card is stolen or lost.",
     "\n\nDenken Sie unbedingt daran, dass die PIN und der PUK-Entsperrcode nicht zusammen mit der "
     "Mikroprozessorkarte an einem Ort aufbewahrt werden dürfen, da sonst Unbefugte bei Diebstahl "
     "oder Verlust der Karte auf Ihr Konto zugreifen könnten."},
    {531, "Niedozwolone znaki w nazwie klucza", "Incorect characters at key name",
     "Unzulässige Zeichen im Schlüsselnamen"},
    {534, "Wybierz klucz:", "Select key:", "Schlüssel wählen:"},
    {538, "Proszę podać hasło logowania do systemu Vorax",
     "Please enter the password for logging into the Vorax system:",
     "Bitte geben Sie das Passwort für die Anmeldung am System Vorax ein:"},
    {541, "Do zakończenia operacji logowania, wymagane jest wygenerowanie podpisu elektronicznego.",
     "To finish the logging operation, it is required to generate an electronic signature.",
     "Um die Anmeldung abzuschließen, ist eine elektronische Signatur erforderlich."},
    {544, "Wybierz klucz", "Select key", "Schlüssel wählen"},
    {547, "Wybierz klucz", "Select key", "Schlüssel wählen"},
    {550, "Podaj hasło do klucza", "Enter password for the key", "Passwort für den Schlüssel eingeben"},
    {553, "Nie znaleziono pliku klucza prywatnego. Wskaż lokalizację klucza.",
     "The private key file has not been found. Please specify the key's location.",
     "Die Datei des privaten Schlüssels wurde nicht gefunden. Bitte geben Sie den Speicherort des "
     "Schlüssels an."},
    {556,
     "Wybrany klucz jest zablokowany. Trzykrotnie z rzędu podano nieprawidłowe hasło do klucza, lub "
     "klucz został zablokowany przez Bank",
     "The selected key is blocked. Three times in a row an incorrect password to the key has been "
     "entered or the key has been blocked by the Bank.",
     "Der gewählte Schlüssel ist gesperrt. Das Passwort für den Schlüssel wurde dreimal hintereinander "
     "falsch eingegeben, oder der Schlüssel wurde von der Bank gesperrt."},
    {559, "Login :", "Login :", "Anmeldename :"},
    {562, "Imię i nazwisko :", "Name Surname :", "Vorname Nachname :"},
    {565, "Data logowania :", "Login date :", "Anmeldedatum :"},
    {568, "Minimalna długość hasła to 8 znaków", "Minimum password length is 8 chars",
     "Die Mindestlänge des Passworts beträgt 8 Zeichen"},
    {574, "W celu zakończenia procesu logowania proszę wpisać ponownie hasło",
     "In order to finish login procedure, please enter password again",
     "Um die Anmeldung abzuschließen, geben Sie bitte das Passwort erneut ein."},
    {577, "Brenvik Bank Online", "Brenvik Bank Online", "Brenvik Bank Online"},
    {580,
     "Sesja została zamknięta z powodu braku aktywności użytkownika w systemie.\n W celu odnowienia "
     "sesji wprowadź hasło do karty.",
     "The session was closed because you were inactive in the system.\n To renew the session, "
     "enter the password of your card.",
     "Die Sitzung wurde wegen Inaktivität des Benutzers im System beendet.\n Um die Sitzung zu "
     "erneuern, geben Sie das Passwort der Karte ein."},
    // The reader list's button, next in the run of messages three apart.
    {583, "Odśwież", "Refresh", "Aktualisieren"},
    // A wrong PIN when the card allows one more try only.
    {586, "Nieprawidłowe hasło. Pozostała ostatnia próba: kolejne błędne hasło zablokuje PIN karty.",
     "Incorrect password. One try is left: the next wrong password locks the card's PIN.",
     "Falsches Passwort. Ein Versuch bleibt: Ein weiteres falsches Passwort sperrt die PIN der Karte."},
    // The reader list's OK with no row chosen.
    {589, "Wybierz czytnik z listy", "Choose a reader", "Wählen Sie einen Leser aus"},
    // The new-PIN windows' rule, filled with the shortest and longest length.
    {592, "PIN musi mieć od %d do %d znaków.", "The PIN must have %d to %d characters.",
     "Die PIN muss %d bis %d Zeichen lang sein."},
    // The heading of each order of a batch in the signing window: which, of how many.
    {595, "Zlecenie %d/%d", "Order %d/%d", "Auftrag %d/%d"},
    // The folded signing window of a batch: how many orders it signs.
    {598, "Liczba zleceń w paczce: %d", "Batch of %d orders", "Sammelauftrag mit %d Aufträgen"},
    {643, "Podaj hasło:", "Please enter password:", "Bitte Passwort eingeben:"},
    // 734..742 lie two apart, so base + 2 is the next message's Polish text;
    // their German texts are in kGermanBesideTheSlots.
    {734, "Data i czas logowania:", "Date and time of login:", nullptr},
    {736, "Nazwisko i imię:", "Surname and name:", nullptr},
    {738, "Podaj aktualne hasło do nośnika certyfikatu", "Enter the current password", nullptr},
    {740, "Podaj nowe hasło do nośnika certyfikatu", "Enter new password", nullptr},
    {742, "Powtórz nowe hasło do nośnika certyfikatu", "Repeat new password", nullptr},
    {785, "Zmień hasło", "Change password", "Passwort ändern"},
    {819, "Wprowadzone hasło nie spełnia polityki bezpieczeństwa",
     "The password entered does not meet the security policy",
     "Das eingegebene Passwort entspricht nicht der Sicherheitsrichtlinie"},
    {964, "Podano złe hasło!", "Wrong password!", "Falsches Passwort!"},
};

// German texts of the messages whose German slot holds the next message.
struct OwnGerman {
    // Has to equal the base of the message in kMessages, because MessageText compares it with the
    // base it was asked for and not with base + 2. The static_asserts look at Slots only, so a
    // change in this table has to be checked by hand.
    int base;
    const char* german;
};

// A message whose German slot is taken needs a null german member in kMessages and its German text
// here. With the null alone, MessageText(738, 2) would go on to Text(740) and give the Polish
// "Podaj nowe hasło do nośnika certyfikatu". Id 744, two after 742, belongs to no message, yet 742
// is listed as well: its german member is null too, and Text(744) has nothing to give.
constexpr OwnGerman kGermanBesideTheSlots[] = {
    {734, "Datum und Uhrzeit der Anmeldung:"},
    {736, "Nachname und Vorname:"},
    {738, "Aktuelles Passwort eingeben"},
    {740, "Neues Passwort eingeben"},
    {742, "Neues Passwort wiederholen"},
};

// Matches both the offset of the German text in Build, m.base + 2, and the value m_iType has for
// German. These must change together, or the extra table would be searched for another language.
constexpr int kGerman = 2;

// The lowest id with a text and the origin of the array, so id 200 is element 0. Place, Text and
// the size of Slots all depend on it; a message with a lower base needs this constant lowered
// first.
constexpr int kFirstId = 200;
// The German slot of the last message, 964 + 2. A message placed after it needs a higher value
// here, or its texts are refused and the build stops. The array has 966 - 200 + 1 = 767 elements;
// 401 hold a text and the other 366 stay null.
constexpr int kLastId = 966;

using Slots = std::array<const char*, kLastId - kFirstId + 1>;

// Stores one text under its id and tells whether that was possible. A refusal is reported through
// the return value, so Build can go on and gather the results for a static_assert. A first text
// for 204 goes into element 4; a second one finds the element taken, gets false and leaves the
// first where it is.
constexpr bool Place(Slots& slots, int id, const char* text)
{
    // A null means that the message has no text at this id, which is not an error. With this test
    // first, a null member neither clashes with nor erases a text that another row has put there,
    // whatever the order of the rows.
    if (!text)
        return true;
    // The range is tested before the slot is read, and || stops at the first true condition, so id
    // 967 is refused without touching element 767, which does not exist. A slot is taken as soon
    // as it holds a pointer, even one to a blank text such as the single space at 472.
    if (id < kFirstId || id > kLastId || slots[id - kFirstId])
        return false;
    slots[id - kFirstId] = text;
    return true;
}

// Carries both results of Build out of one constant evaluation: the filled array and the verdict
// on how it was filled. The verdict is read by a static_assert only, the array by Text as well.
struct Built {
    // The braces set each element to null. Place relies on this to tell a free slot from a taken
    // one, and Text to give nullptr for an id between messages, such as 228 or 537.
    Slots slots{};
    // Starts as true and can only turn false: Build combines each new result with the old value,
    // so one refusal lasts to the end.
    bool consistent = true;
};

// Evaluated by the compiler, because kBuilt is constexpr. Everything it calls must therefore stay
// constexpr too, and an access outside the array would be a compile error rather than a stray read
// at run time.
constexpr Built Build()
{
    Built built;
    for (const Message& m : kMessages) {
        // Place stands to the left of && so that it runs even after an earlier refusal. With the
        // operands swapped, the first false would skip the placing of all later texts.
        built.consistent = Place(built.slots, m.base, m.polish) && built.consistent;
        built.consistent = Place(built.slots, m.base + 1, m.english) && built.consistent;
        // For base 201 this is id 203, the last before the next base, 204. Three is thus the
        // smallest step between messages that have all three texts.
        built.consistent = Place(built.slots, m.base + 2, m.german) && built.consistent;
    }
    return built;
}

// Counts ids that have a text, not messages: a row in three languages adds 3, the row of 734 adds
// 2 and that of 200 adds 1. The texts in kGermanBesideTheSlots are not in Slots and do not count.
constexpr int CountTexts(const Slots& slots)
{
    int count = 0;
    // Only the pointer is tested, not the characters, so the blank texts of 474 count like the
    // others.
    for (const char* text : slots)
        count += text ? 1 : 0;
    return count;
}

constexpr Built kBuilt = Build();
static_assert(kBuilt.consistent, "two messages share a slot or a slot lies outside 200..966");
static_assert(CountTexts(kBuilt.slots) == 416, "the catalogue holds 416 texts");

}  // namespace

// Knows ids only, neither bases nor languages: 201 gives "Nazwa klucza", 202 "Key Name" and 203
// the German text. An id out of range and an id without a text both give nullptr, so a caller
// cannot tell them apart.
const char* CMyString::Text(int id)
{
    // The id may be a sum made by MessageText, and nothing before this point has checked it. Both
    // limits are valid ids: 964 + 2 = 966 passes and 967 does not.
    if (id < kFirstId || id > kLastId)
        return nullptr;
    // Id 583 reads element 383, "Odśwież". An id in a gap, such as 229, reads a null pointer, and
    // that null is the answer.
    return kBuilt.slots[id - kFirstId];
}

// The language is an offset and is not checked here; only the sum is, in Text. It has to be 0, 1
// or 2: with base 201 and 3 the sum is 204, and the answer would be the text of another message.
// LoadString passes m_iType on as it stands, so the rule holds for that variable too.
const char* CMyString::MessageText(int base, int language)
{
    // Polish and English skip the search, since their texts for 734..742 lie in slots of their
    // own: (734, 1) reads id 735, "Date and time of login:".
    if (language == kGerman) {
        // The search has to come before Text and cannot be a fallback for a null result: Text(736)
        // is not null but holds the Polish text of the next message. Five entries are few enough
        // to compare one by one.
        for (const OwnGerman& m : kGermanBesideTheSlots) {
            if (m.base == base)
                return m.german;
        }
    }
    // Also serves German for a base that the search did not match: (785, 2) reads id 787,
    // "Passwort ändern". The result may be nullptr, as for base 228, and LoadString then leaves
    // m_str alone.
    return Text(base + language);
}
