/*
 * Stands in for the app catalog in tests: tests fill the public fields to set the answers, and
 * read queries and launched to see what was asked.
 */
#pragma once
// An app catalog for tests: a fixed list, icons by id, recorded launches.

#include "platform/app_catalog.h"

#include <map>

namespace dz::test {

class FakeAppCatalog : public AppCatalog {
public:
    Result<std::vector<CatalogApp>> apps() override {
        ++queries;
        if (fail) return Result<std::vector<CatalogApp>>::fail(*fail);
        return list;
    }
    // Returns one entry per id in the same order, nothing for ids without an image; the size
    // argument is ignored.
    std::vector<std::optional<IconPixels>> icons(const std::vector<std::string>& ids, int) override {
        std::vector<std::optional<IconPixels>> out;
        for (const auto& id : ids) {
            auto it = images.find(id);
            out.push_back(it == images.end() ? std::nullopt : std::optional<IconPixels>(it->second));
        }
        return out;
    }
    Status launch(const std::string& id) override {
        // Recorded before the error check, so refused launches are listed too.
        launched.push_back(id);
        return launch_error ? Status::fail(*launch_error) : Status::ok();
    }

    std::vector<CatalogApp> list;
    std::optional<std::string> fail;
    std::map<std::string, IconPixels> images;
    std::optional<std::string> launch_error;
    std::vector<std::string> launched;
    int queries = 0;
};

}  // namespace dz::test
