// Typed registry values under the application's keys, on the platform's registry store.
#include "src/app/registry.h"

#include <string>

#include "platform/os/registry_store.h"
#include "src/app/app_internal.h"

namespace {

using kt::os::RegStatus;
using kt_app::format;

// The caption of the application's own message boxes.
constexpr const char* kCaption = "Keltrova12.0";

const char* shown(const char* text) {
    return text ? text : "(null)";
}

std::string key_path(const char* base, const char* subkey) {
    std::string path = base;
    if (subkey) {
        path += '\\';
        path += subkey;
    }
    return path;
}

void box(const std::string& text) {
    kt_app::message_box(kCaption, text);
}

int32_t write_code(RegStatus s) {
    return static_cast<int32_t>(s);
}

// What a writer shows for a failed write. A store that could not be written (a full disc, a
// folder that cannot be made, no right to write) or a name it cannot hold has said so itself,
// in one line naming its file and the real reason; guesses about permissions would only bury
// that line.
void show_write_failure(RegStatus s, const char* subkey, const char* name, const char* kind) {
    if (s == RegStatus::IoError || s == RegStatus::BadName) return;
    box(format("Failure setting %s value %s in subkey %s.", kind, shown(name), shown(subkey)));
}

// The result of a reader for the store's status; failures are shown.
int32_t read_result(RegStatus s, const char* base, const char* subkey, const char* name,
                    const char* kind) {
    switch (s) {
        case RegStatus::Ok:
            return KTREG_OK;
        case RegStatus::MissingKey:
        case RegStatus::MissingValue:
            return KTREG_MISSING;
        case RegStatus::DoesNotFit:
            return KTREG_TOO_LONG;
        case RegStatus::WrongType:
            box(format("Failure getting %s value %s from subkey %s.", kind, shown(name),
                       shown(subkey)));
            return KTREG_WRONG_TYPE;
        case RegStatus::BadName:
            box(format("Error looking up Keltrova sub-key:%s value:%s.", shown(subkey),
                       shown(name)));
            return KTREG_FAILED;
        case RegStatus::IoError:
            break;
    }
    box(format("Error looking up Keltrova key:%s value:%s.", base, shown(name)));
    return KTREG_FAILED;
}

}  // namespace

int32_t KTreg_set_dword(const char* subkey, const char* name, uint32_t value) {
    RegStatus s = kt::os::RegistryStore::forUser().setDword(key_path(KTreg_product_key, subkey),
                                                            name ? name : "", value);
    if (s != RegStatus::Ok) show_write_failure(s, subkey, name, "DWORD");
    return write_code(s);
}

int32_t KTreg_set_string(const char* subkey, const char* name, const char* text) {
    RegStatus s = kt::os::RegistryStore::forUser().setString(key_path(KTreg_product_key, subkey),
                                                             name ? name : "", text ? text : "");
    if (s != RegStatus::Ok) show_write_failure(s, subkey, name, "REG_SZ");
    return write_code(s);
}

int32_t KTreg_create_key(const char* subkey) {
    return write_code(
        kt::os::RegistryStore::forUser().createKey(key_path(KTreg_product_key, subkey)));
}

int32_t KTreg_get_dword(const char* subkey, const char* name, uint32_t* value) {
    uint32_t v = 0;
    RegStatus s = kt::os::RegistryStore::forUser().getDword(key_path(KTreg_product_key, subkey),
                                                            name ? name : "", &v);
    int32_t r = read_result(s, KTreg_product_key, subkey, name, "DWORD");
    if (r == KTREG_OK && value) *value = v;
    return r;
}

int32_t KTreg_get_string(const char* subkey, const char* name, size_t size, char* buf) {
    RegStatus s = kt::os::RegistryStore::forUser().getString(key_path(KTreg_product_key, subkey),
                                                             name ? name : "", size, buf);
    return read_result(s, KTreg_product_key, subkey, name, "REG_SZ");
}

int32_t KTreg_get_install_string(const char* subkey, const char* name, size_t size, char* buf) {
    RegStatus s = kt::os::getInstallString(key_path(kt::os::kInstallKeyPath, subkey),
                                           name ? name : "", size, buf);
    return read_result(s, kt::os::kInstallKeyPath, subkey, name, "REG_SZ");
}
