// The lock files that spreadsheet programs keep beside a file they have
// open, and who they say has it open. Their names and contents come from
// whoever can write to the folder: what is read from them is shown through
// the console's rule for such names.
//
// LibreOffice keeps ".~lock.NAME#": one line of fields separated by ","
// and ended by ";" (a "\" makes the next character plain, as in "\,"):
// the user name from its options (often empty), the system's user name,
// the host, the time and the profile's address.
//
// Excel keeps the owner file "~$NAME", at least 162 bytes: a byte giving
// the length of the user name, the name in the Windows code page, and the
// name again in UTF-16 after a 16-bit length (at byte 55; at byte 54 in
// Word's owner files).
#ifndef TABRIN_FILES_SPREADSHEET_LOCKS_H_
#define TABRIN_FILES_SPREADSHEET_LOCKS_H_

#include <string>
#include <string_view>

namespace tabrin {

// The lock files' names for the table named `table_name`.
std::string libreoffice_lock_name(std::string_view table_name);
std::string excel_owner_name(std::string_view table_name);

// The user a LibreOffice lock file names: the first of its two user names
// that is not empty; empty when it names none.
std::string libreoffice_lock_user(std::string_view content);

// The user an Excel (or Word) owner file names, in UTF-8; empty when the
// content is no owner file.
std::string excel_owner_user(std::string_view content);

}  // namespace tabrin

#endif  // TABRIN_FILES_SPREADSHEET_LOCKS_H_
