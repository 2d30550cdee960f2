/*
 * Sends sign-in and registration requests and turns a successful reply into the stored session.
 * Both requests carry the device id and the host name. finish_sign_in checks the reply before
 * taking the lock. Under the lock it replaces the token and the user and picks the sync flags,
 * then saves. It then sends account_changed and, when sync starts now, runs the first settings
 * pull. account_logout tells the service, then signs out locally whatever it answers.
 */
#include "account/sign_in.h"

#include "account/account_hooks.h"
#include "account/account_state.h"
#include "account/account_status.h"
#include "account/local_sign_out.h"

#include <sodium.h>
#include <unistd.h>

#include <climits>

namespace dz {
namespace {

// Wording for the error texts; any value not matched above counts as an object.
const char* type_name(const Json& v) {
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    if (v.is_null()) return "null";
    if (v.is_array()) return "an array";
    return "an object";
}

// Reads one field into out, or writes a one-line error such as "field email: expected a string,
// found a number".
template <typename T>
bool take(const Json& v, const char* field, T& out, std::string& err) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) {
            err = std::string("field ") + field + ": expected a boolean, found " + type_name(v);
            return false;
        }
        out = v.get<bool>();
    } else {
        if (!v.is_string()) {
            err = std::string("field ") + field + ": expected a string, found " + type_name(v);
            return false;
        }
        out = v.get<std::string>();
    }
    return true;
}

// Counts UTF-8 characters up to `max` and gives the byte length of them.
size_t prefix_bytes(std::string_view s, size_t max_chars) {
    size_t chars = 0, i = 0;
    // Each round steps over one lead byte and its continuation bytes (top bits 10), so the cut
    // never splits a character. E.g. "é" (C3 A9) counts as one character of two bytes.
    while (i < s.size() && chars < max_chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return i;
}

}  // namespace

Result<RegisterForm> read_register_form(const Json& v) {
    static const char* const kFields[] = {"first_name", "last_name", "email", "password", "accept_terms"};
    RegisterForm f;
    std::string err;
    // The fields are read in order and reading stops at the first wrong one, so err names only
    // that field.
    auto read_all = [&](auto&& at) {
        return take(at(0), kFields[0], f.first_name, err) && take(at(1), kFields[1], f.last_name, err) &&
               take(at(2), kFields[2], f.email, err) && take(at(3), kFields[3], f.password, err) &&
               take(at(4), kFields[4], f.accept_terms, err);
    };
    if (v.is_object()) {
        // Every key is checked for presence before any type is checked, so a missing key is
        // reported even when an earlier field has the wrong type.
        for (const char* k : kFields)
            if (!v.contains(k)) return Result<RegisterForm>::fail(std::string("missing field ") + k);
        if (!read_all([&](int i) -> const Json& { return v.at(kFields[i]); })) return Result<RegisterForm>::fail(err);
        return f;
    }
    if (v.is_array()) {
        // An array must hold exactly five values; too few and too many give different messages.
        if (v.size() < 5)
            return Result<RegisterForm>::fail("invalid length " + std::to_string(v.size()) +
                                              ", expected struct RegisterForm with 5 elements");
        if (v.size() > 5)
            return Result<RegisterForm>::fail("invalid length " + std::to_string(v.size()) +
                                              ", expected fewer elements in array");
        if (!read_all([&](int i) -> const Json& { return v.at(i); })) return Result<RegisterForm>::fail(err);
        return f;
    }
    return Result<RegisterForm>::fail(std::string("expected struct RegisterForm, found ") + type_name(v));
}

std::string device_name(const std::optional<std::string>& raw, std::string_view fallback) {
    // A name that is not UTF-8 is replaced by the whole fallback. An empty name is valid UTF-8 and
    // stays empty.
    std::string_view name = raw && valid_utf8(*raw) ? std::string_view(*raw) : fallback;
    return std::string(name.substr(0, prefix_bytes(name, 64)));
}

std::string this_device_name() {
    // Passing one byte less than the buffer keeps its zeroed last byte, so buf stays terminated
    // even when a long host name is cut.
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return device_name(std::nullopt, "Linux");
    return device_name(std::string(buf), "Linux");
}

Json device_info(App& app, const std::string& name) {
    std::string id = app.states.get<AccountState>().with([](AccountData& d) { return d.file.device_id; });
    Json out = Json::object();
    out["id"] = std::move(id);
    out["name"] = name;
    return out;
}

Json login_body(const Json& device, const std::string& email, const std::string& password) {
    Json b = Json::object();
    b["device"] = device;
    b["email"] = email;
    b["password"] = password;
    return b;
}

Json register_body(const Json& device, const RegisterForm& form) {
    Json b = Json::object();
    b["accept_terms"] = form.accept_terms;
    b["device"] = device;
    b["email"] = form.email;
    b["first_name"] = form.first_name;
    b["last_name"] = form.last_name;
    b["password"] = form.password;
    return b;
}

ApiResult finish_sign_in(App& app, const Json& reply, bool registering) {
    // Every check up to the lock returns early, so a bad reply changes nothing in the account.
    if (!reply.is_object()) return local_error(kInvalidReply);
    auto tok = reply.find("token");
    // The token goes into a request header as it is: only a well-formed
    // bearer token is taken.
    if (tok == reply.end() || !tok->is_string() || tok->get_ref<const std::string&>().size() < 32 ||
        !is_bearer_token(tok->get_ref<const std::string&>()))
        return local_error(kInvalidReply);
    auto u = reply.find("user");
    std::optional<UserInfo> user = u == reply.end() ? std::nullopt : user_info_from_value(*u);
    if (!user) return local_error(kInvalidReply);
    auto hs = reply.find("has_settings");
    // A has_settings that is missing or not a boolean counts as false. A new_device that is
    // missing or not a boolean counts as true.
    const bool has_settings = hs != reply.end() && hs->is_boolean() && hs->get<bool>();
    auto nd = reply.find("new_device");
    const bool new_device = nd == reply.end() || !nd->is_boolean() || nd->get<bool>();

    AccountState& state = app.states.get<AccountState>();
    bool pull_now = false;
    Json status = state.with([&](AccountData& d) {
        AccountFile& f = d.file;
        // When the user is different, or there was none before, sync starts from version 0 with
        // nothing dirty, so the previous user's sync state is not carried over.
        if (!f.user || f.user->id != user->id) {
            f.synced_version = 0;
            f.dirty = false;
        }
        if (d.token) sodium_memzero(d.token->data(), d.token->size());
        d.token = tok->get<std::string>();
        d.session_unopened = false;  // a session.bin still waiting is replaced
        f.user = std::move(*user);
        // On registration, or for an account without settings, this device's settings become the
        // account's. They are marked dirty so that the first pull uploads them.
        if (registering || !has_settings) {
            f.sync_enabled = true;
            f.pending_choice = false;
            f.dirty = true;
            pull_now = true;
        } else if (new_device) {
            f.sync_enabled = false;
            f.pending_choice = true;
        } else {
            f.sync_enabled = true;
            f.pending_choice = false;
            pull_now = true;
        }
        state.save(d);
        return build_account_status(d);
    });
    emit_account_changed(app, status);
    // The pull waits until the lock is released and the new status has been announced.
    if (pull_now) run_settings_pull(app);
    return account_status(app);
}

ApiResult account_login(App& app, const std::string& email, const std::string& password) {
    Json body = login_body(device_info(app, this_device_name()), email, password);
    ApiResult r = api_request(app, "POST", "/v1/auth/login", body, false);
    if (!r.ok()) return r;
    return finish_sign_in(app, r.value(), false);
}

ApiResult account_register(App& app, const RegisterForm& form) {
    Json body = register_body(device_info(app, this_device_name()), form);
    ApiResult r = api_request(app, "POST", "/v1/auth/register", body, false);
    if (!r.ok()) return r;
    return finish_sign_in(app, r.value(), true);
}

Json account_logout(App& app) {
    (void)api_request(app, "POST", "/v1/auth/logout", std::nullopt, true);
    sign_out_locally(app);
    return account_status(app);
}

}  // namespace dz
