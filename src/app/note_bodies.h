#pragma once
// Large texts held back from the page: note bodies and clip pictures. A
// note's body may be hundreds of KB and a clip's picture tens of KB, and the
// page shows few at a time, so load_data sends each note with a head of its
// body and a reference, and each clip with a reference in place of its
// picture; the page asks for one by reference when it shows it, and a save
// that sends one by reference gets it put back here: a body or picture the
// page never asked for is written back as it was read.

#include "util/json.h"
#include "util/status.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

// The most of a body sent with the note for its title and card.
inline constexpr size_t kNoteHeadBytes = 4096;

// What is held: a note's body ("html" in "notes", sent as "bodyRef" with
// "head" and "cut"), a clip's picture ("thumb" in "clips", sent as "thumbRef").
enum class Held : size_t { NoteBody = 0, ClipPicture = 1 };

class NoteBodies {
public:
    // Takes the held texts out of `doc`: the body of every note the page
    // reads as one (in its "notes" list: an object with a number "id" and a
    // text "html"), leaving "bodyRef", "head" and "cut" (whether the head is
    // less than the body) in place of "html"; the picture of every clip (in
    // its "clips" list: an object with a text "thumb"), leaving "thumbRef".
    // The texts held before are dropped: their references are refused from
    // now on. A reference read from the file on an entry without its text is
    // removed, so that it never names one.
    void hold_back(Json& doc);

    // The text of a reference from the last hold_back; null when unknown.
    const std::string* find(Held kind, std::string_view ref) const;
    const std::string* find(std::string_view ref) const { return find(Held::NoteBody, ref); }

    // Puts back "html" for every note sent with a "bodyRef" and no "html",
    // and "thumb" for every clip sent with a "thumbRef" and no "thumb", and
    // removes the references (and "head", "cut") from every entry. The texts
    // are moved into `doc`, not copied: take_back must be called with the
    // same `doc` once it is written (lent() says whether any is out). Fails,
    // with every text back here, when a reference is not known (`doc` must
    // not be saved then).
    Status put_back(Json& doc);
    void take_back(Json& doc);
    bool lent() const { return !loans_.empty(); }

private:
    struct Loan {
        Held kind;
        size_t place;  // in its list
        size_t index;  // among the held texts of its kind
    };
    std::string ref_of(size_t index) const;
    std::vector<std::string>& texts(Held kind) { return texts_[static_cast<size_t>(kind)]; }
    const std::vector<std::string>& texts(Held kind) const { return texts_[static_cast<size_t>(kind)]; }

    std::uint64_t generation_ = 0;
    std::array<std::vector<std::string>, 2> texts_;
    std::vector<Loan> loans_;
};

}  // namespace dz
