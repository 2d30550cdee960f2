#pragma once
// Note bodies held back from the page. A note's body may be hundreds of KB
// and the page shows one at a time, so load_data sends each note with a head
// of its body and a reference, the page asks for a body by reference when it
// opens the note, and a save that sends a note by reference gets the body put
// back here: a body the page never asked for is written back as it was read.

#include "util/json.h"
#include "util/status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

// The most of a body sent with the note for its title and card.
inline constexpr size_t kNoteHeadBytes = 4096;

class NoteBodies {
public:
    // Takes the body out of every note of `doc` that the page reads as one
    // (in its "notes" list: an object with a number "id" and a text "html"),
    // leaving "bodyRef", "head" and "cut" (whether the head is less than the
    // body) in place of "html". The bodies held before are dropped: their
    // references are refused from now on. A "bodyRef" read from the file on
    // a note without a body is removed, so that it never names a body.
    void hold_back(Json& doc);

    // The body of a reference from the last hold_back; null when unknown.
    const std::string* find(std::string_view ref) const;

    // Puts back "html" for every note of `doc` sent with a "bodyRef" and no
    // "html", and removes "bodyRef", "head" and "cut" from every note. The
    // bodies are moved into `doc`, not copied: take_back must be called with
    // the same `doc` once it is written (lent() says whether any is out).
    // Fails, with every body back here, when a reference is not known (`doc`
    // must not be saved then).
    Status put_back(Json& doc);
    void take_back(Json& doc);
    bool lent() const { return !loans_.empty(); }

private:
    std::string ref_of(size_t index) const;

    std::uint64_t generation_ = 0;
    std::vector<std::string> bodies_;
    // Bodies moved into a document being saved: (its place in "notes", body).
    std::vector<std::pair<size_t, size_t>> loans_;
};

}  // namespace dz
