/*
 * Gives write and read failures their std::error_code form: make_error_code pairs the enumerator's
 * number with a category, and that category later turns the number back into an Italian message.
 * Write errors also map to portable std::errc conditions.
 */
#include <string>
#include <system_error>

#include "platform/whole_file.h"

namespace vel {

namespace {

class FileWriteCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vel.file_write"; }
    std::string message(int value) const override {
        // The cast accepts a number that is no enumerator; such a value passes the switch and gets
        // the general message at the end.
        switch (FileWriteError(value)) {
            case FileWriteError::descriptor_not_open:
                // The escapes are UTF-8 bytes, here those of "è". A hex escape takes in every hex
                // digit that follows it, so the space before "aperto" matters: an "a" right after
                // \xA8 would become part of the escape.
                return "nomina un descrittore di file che non \xC3\xA8 aperto in scrittura";
            case FileWriteError::link_loop:
                return "il collegamento simbolico non porta a un file (la catena gira in tondo "
                       "o \xC3\xA8 pi\xC3\xB9 lunga di 40 collegamenti)";
            case FileWriteError::link_to_no_folder:
                return "il collegamento simbolico porta in una cartella che non esiste";
            case FileWriteError::link_in_shared_folder:
                return "\xC3\xA8 un collegamento simbolico di un altro utente in una cartella "
                       "comune come /tmp, e non lo seguo";
            case FileWriteError::folder_refused:
                return "i permessi della cartella non mi consentono di crearvi file";
            case FileWriteError::folder_and_file_refused:
                return "i permessi della cartella non mi consentono di crearvi file, e quelli "
                       "del file di scriverci sopra";
            case FileWriteError::socket:
                return "\xC3\xA8 un socket (un punto di collegamento tra programmi), non un "
                       "file in cui scrivere";
            case FileWriteError::no_name:
                return "manca il nome del file";
            case FileWriteError::folder_closed:
                return "i permessi di una cartella del percorso non mi consentono di entrarvi";
            case FileWriteError::kept_file:
                return "\xC3\xA8 uno dei file su cui questo salvataggio non deve scrivere";
        }
        return "errore di scrittura";
    }
    // Lets a caller compare a code with std::errc. Several values share a condition:
    // folder_refused and folder_closed both equal permission_denied, so telling them apart takes a
    // comparison with the enumerator.
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (FileWriteError(value)) {
            case FileWriteError::descriptor_not_open: return std::errc::bad_file_descriptor;
            case FileWriteError::link_loop: return std::errc::too_many_symbolic_link_levels;
            case FileWriteError::link_to_no_folder: return std::errc::no_such_file_or_directory;
            case FileWriteError::link_in_shared_folder: return std::errc::permission_denied;
            case FileWriteError::folder_refused: return std::errc::permission_denied;
            case FileWriteError::folder_and_file_refused: return std::errc::permission_denied;
            case FileWriteError::socket: return std::errc::no_such_device_or_address;
            case FileWriteError::no_name: return std::errc::no_such_file_or_directory;
            case FileWriteError::folder_closed: return std::errc::permission_denied;
            case FileWriteError::kept_file: return std::errc::file_exists;
        }
        // A number without a case stays in this category and so equals no std::errc value.
        return {value, *this};
    }
};

}  // namespace

const std::error_category& file_write_category() {
    // Error codes compare categories by address, so every code must refer to this one object; it
    // is built on first use, also when threads race.
    static const FileWriteCategory category;
    return category;
}

// An enumerator must not be 0, since std::error_code tests false for 0 whatever its category.
std::error_code make_error_code(FileWriteError e) { return {int(e), file_write_category()}; }

namespace {

// Without its own default_error_condition, a read error equals no std::errc value; compare it with
// the FileReadError enumerators.
class FileReadCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vel.file_read"; }
    std::string message(int value) const override {
        switch (FileReadError(value)) {
            case FileReadError::not_regular: return "non \xC3\xA8 un file normale";
            case FileReadError::too_large: return "il file \xC3\xA8 troppo grande";
        }
        return "errore di lettura";
    }
};

}  // namespace

// Separate from the write category, so a read and a write error with the same number stay unequal.
const std::error_category& file_read_category() {
    static const FileReadCategory category;
    return category;
}

std::error_code make_error_code(FileReadError e) { return {int(e), file_read_category()}; }

}  // namespace vel
