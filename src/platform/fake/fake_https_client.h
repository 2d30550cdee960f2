#pragma once
// Answers each request with the next scripted reply (or a plain 200 with
// an empty object) and keeps every request it was given.

#include "platform/https_client.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace dz::fake {

class FakeHttpsClient : public HttpsClient {
public:
    std::vector<HttpsRequest> sent;
    std::deque<HttpsReply> replies;
    // Runs while a request is "on the wire", before its reply is given.
    std::function<void(const HttpsRequest&)> during;

    void reply(long status, std::string body) { replies.push_back(HttpsReply{true, status, std::move(body), true}); }

    HttpsReply send(const HttpsRequest& request, const HttpsLimits&) override {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            sent.push_back(request);
        }
        // A copy: the hook may replace itself while it runs.
        if (auto hook = during) hook(request);
        std::lock_guard<std::mutex> lk(mutex_);
        if (replies.empty()) return HttpsReply{true, 200, "{}", true};
        HttpsReply r = std::move(replies.front());
        replies.pop_front();
        return r;
    }

private:
    std::mutex mutex_;
};

}  // namespace dz::fake
