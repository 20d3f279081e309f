#pragma once
// `velkforPC --set-account LOGIN`: sets up the service account on a machine without a display.
// Reads the password from the terminal without echo (or one line from standard input when it
// is not a terminal), checks the account with the service as the account page does, and
// saves login and hash the same way. A refused account changes nothing.
#include <iosfwd>
#include <string>

// Exit status 0 when the account was checked and saved (with a hint on `err` when no
// schedule is set yet); 2 without login or password; 1 otherwise, with the account page's
// message on `err` (or what is needed to change the settings).
int RunSetAccountCommand(const std::string& login, std::istream& in, std::ostream& err);
