/*
 * Runs account command bodies and turns their results into Outcomes: a Json value succeeds and an
 * ApiError becomes an error value through api_error_to_json. Each runner calls resume_session
 * inside its try, so a throw from it is handled like one from the body.
 */
#include "account/account_frame.h"

#include "account/account_status.h"
#include "account/session_resume.h"

namespace dz {

Outcome outcome_of(const ApiResult& r) {
    if (r.ok()) return Outcome::value_of(r.value());
    return Outcome::error_value(api_error_to_json(r.error()));
}

Outcome run_account_body(App& app, const std::function<ApiResult()>& body) {
    try {
        resume_session(app);
        return outcome_of(body());
    } catch (const std::exception& e) {
        return outcome_of(local_error(e.what()));
    } catch (...) {
        return outcome_of(local_error("a tarefa terminou sem resposta"));
    }
}

Outcome run_account_body_never_failing(App& app, const std::function<Json()>& body) {
    try {
        resume_session(app);
        return Outcome::value_of(body());
    } catch (...) {
        return Outcome::value_of(empty_account_status());
    }
}

}  // namespace dz
