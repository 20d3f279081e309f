// The service's registration page as the account page opens it: "control" says why the
// user came (1 forgotten account, 3 new account, 5 hardware settings that do not match).
// Sending the form creates the account or moves it to the product, so a wizard run can
// go on against the same simulator.
#include <cstring>

#include "tools/velk-service-sim/Replies.h"
#include "tools/velk-service-sim/ServiceSim.h"

namespace velksim::detail {

namespace {

// Serves an HTML form in one of four languages and applies what it sends to the scenario's
// accounts. registration picks language and title, answers anything but POST with the form, and
// otherwise goes by the control value to a reminder, a change of product or a new account. The
// enumerators index the text arrays below, so both must keep the same order. Those texts are UTF-8
// and pass through toLatin1, while request values are already Latin-1 and must not be converted
// again on their way into the page.
enum Text { kTitle1, kTitle3, kTitle5, kAccount, kPassword, kSend, kCreated, kExists, kMoved, kWrong, kReminder,
            kMissing, kTextCount };

// One language's texts, in the order of the enum. A list that is too short still compiles and
// leaves null pointers at its end, so a new enumerator needs an entry in each language.
struct Language {
    const char* code;
    const char* text[kTextCount];
};

// UTF-8 here, sent as ISO-8859-1.
const Language kLanguages[] = {
    {"en",
     {"Forgotten account", "Create a new account", "Change the hardware settings", "Account:", "Password:", "Send",
      "Your account has been created. You can now use it in the program.", "This account exists already.",
      "The hardware settings of your account now match the product.", "Account or password is wrong.",
      "If the account exists, a reminder is on its way.", "Please fill in account and password."}},
    {"de",
     {"Zugang vergessen", "Neuen Zugang anlegen", "Hardware-Einstellungen ändern", "Zugang:", "Passwort:", "Senden",
      "Ihr Zugang wurde angelegt. Sie können ihn jetzt im Programm verwenden.", "Diesen Zugang gibt es schon.",
      "Die Hardware-Einstellungen Ihres Zugangs passen jetzt zum Produkt.", "Zugang oder Passwort ist falsch.",
      "Falls der Zugang existiert, ist eine Erinnerung unterwegs.", "Bitte Zugang und Passwort ausfüllen."}},
    {"fr",
     {"Compte oublié", "Créer un nouveau compte", "Modifier les paramètres matériels", "Compte :",
      "Mot de passe :", "Envoyer", "Votre compte a été créé. Vous pouvez maintenant l'utiliser dans le programme.",
      "Ce compte existe déjà.", "Les paramètres matériels de votre compte correspondent maintenant au produit.",
      "Compte ou mot de passe incorrect.", "Si le compte existe, un rappel vous a été envoyé.",
      "Veuillez indiquer le compte et le mot de passe."}},
    {"it",
     {"Account dimenticato", "Crea un nuovo account", "Modifica le impostazioni hardware", "Account:", "Password:",
      "Invia", "Il tuo account è stato creato. Ora puoi usarlo nel programma.", "Questo account esiste già.",
      "Le impostazioni hardware del tuo account ora corrispondono al prodotto.", "Account o password errati.",
      "Se l'account esiste, ti abbiamo inviato un promemoria.", "Inserisci account e password."}},
};

// The match is exact and case-sensitive, so "DE" also ends at the first entry; English therefore
// has to stay first in the table.
const Language& languageOf(const std::string& code) {
    for (const auto& l : kLanguages)
        if (code == l.code) return l;
    return kLanguages[0];  // "es" and anything else: English
}

std::string value(const Params& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

// Values arrive as Latin-1 bytes and go back into a Latin-1 page.
std::string escapeHtml(const std::string& s) {
    // Working byte by byte is correct because a Latin-1 character is a single byte; accented
    // letters pass through unchanged. The quotes are replaced because the result is placed inside
    // attribute values.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Title and content are inserted as they are, so callers must pass Latin-1 text and finished HTML.
std::string page(const Language& lang, const std::string& title, const std::string& content) {
    std::string html = "<!DOCTYPE html>\r\n<html lang=\"" + std::string(lang.code) +
                       "\"><head><meta charset=\"ISO-8859-1\"><title>velk - " + title +
                       "</title></head>\r\n<body><h1>" + title + "</h1>\r\n" + content + "</body></html>\r\n";
    return html;
}

// Any value other than 1 or 5, including a missing one, gets the title for a new account, in line
// with the default in form.
std::string titleFor(const Language& lang, const std::string& control) {
    if (control == "1") return toLatin1(lang.text[kTitle1]);
    if (control == "5") return toLatin1(lang.text[kTitle5]);
    return toLatin1(lang.text[kTitle3]);
}

std::string form(const Language& lang, const Params& p) {
    std::string control = value(p, "control");
    // After this line control can only be "1", "3" or "5", which is why it goes into the hidden
    // field below without escaping.
    if (control != "1" && control != "5") control = "3";
    std::string product = value(p, "velkProduct");
    // The same default as in registration, so a form opened without a product and a POST without
    // one end up with the same value.
    if (product.empty()) product = "17";
    std::string f = "<form method=\"post\" action=\"" + std::string(kRegistrationPath) + "\">\r\n";
    // The account name is filled in again when the form returns with an error; the password has to
    // be typed anew.
    f += "<p><label>" + toLatin1(lang.text[kAccount]) + " <input name=\"account\" value=\"" +
         escapeHtml(value(p, "account")) + "\"></label></p>\r\n";
    // A reminder needs only the account name.
    if (control != "1")
        f += "<p><label>" + toLatin1(lang.text[kPassword]) +
             " <input name=\"password\" type=\"password\"></label></p>\r\n";
    f += "<input type=\"hidden\" name=\"velkProduct\" value=\"" + escapeHtml(product) + "\">\r\n";
    f += "<input type=\"hidden\" name=\"control\" value=\"" + control + "\">\r\n";
    // Sends back the language actually used: a request for "es" goes on as "en".
    f += "<input type=\"hidden\" name=\"language\" value=\"" + std::string(lang.code) + "\">\r\n";
    f += "<p><button type=\"submit\">" + toLatin1(lang.text[kSend]) + "</button></p>\r\n</form>\r\n";
    return f;
}

}  // namespace

// Only a POST can change the scenario. Refusals carry their own status: 400 for missing input, 403
// for a wrong login and 409 for an account that is already there.
Reply registration(Scenario& s, const std::string& method, const Params& p) {
    const Language& lang = languageOf(value(p, "language"));
    const std::string control = value(p, "control");
    Reply r;
    r.contentType = "text/html; charset=ISO-8859-1";
    const std::string title = titleFor(lang, control);
    if (method != "POST") {
        r.body = page(lang, title, form(lang, p));
        return r;
    }
    const std::string login = value(p, "account");      // Latin-1 bytes
    const std::string password = value(p, "password");
    std::string product = value(p, "velkProduct");
    if (product.empty()) product = "17";
    // Wraps a text from the table for the page; the id marks the paragraph with the outcome.
    auto message = [&](Text t) { return "<p id=\"result\">" + toLatin1(lang.text[t]) + "</p>\r\n"; };

    // Has to come before the test for empty fields, because the reminder form has no password
    // field and would otherwise always be refused.
    if (control == "1") {
        // Says nothing about whether the account exists.
        r.body = page(lang, title, message(kReminder));
        return r;
    }
    if (login.empty() || password.empty()) {
        r.status = 400;
        r.body = page(lang, title, message(kMissing) + form(lang, p));
        return r;
    }
    Account* existing = nullptr;
    // The stored UTF-8 login is converted for the comparison: "é" is two bytes there and one in
    // the request, so comparing them directly would miss such names.
    for (auto& a : s.accounts)
        if (toLatin1(a.login) == login) existing = &a;
    if (control == "5") {
        // An unknown account and a wrong password get the same answer.
        if (!existing || toLatin1(existing->password) != password) {
            r.status = 403;
            r.body = page(lang, title, message(kWrong) + form(lang, p));
            return r;
        }
        // Product and device id are set together and stay equal, as for a new account. The pointer
        // remains valid because nothing is added to the accounts in this branch.
        existing->product = product;
        existing->device.id = product;
        r.body = page(lang, title, message(kMoved));
        return r;
    }
    // Reached with control 3 and with any other value except 1 and 5, so creating an account is
    // the default action.
    if (existing) {
        r.status = 409;
        r.body = page(lang, title, message(kExists) + form(lang, p));
        return r;
    }
    // The scenario holds UTF-8; the form sent Latin-1.
    Account& a = s.addAccount(fromLatin1(login), fromLatin1(password));
    // Uses the product from the request, or "17" when none came, for both fields, matching the
    // hardware change above.
    a.product = product;
    a.device.id = product;
    a.device.name = "Ruvo KERU";
    r.body = page(lang, title, message(kCreated));
    return r;
}

}  // namespace velksim::detail
