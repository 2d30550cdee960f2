#include "app/note_bodies.h"

#include <charconv>

namespace dz {
namespace {

constexpr const char* kRef = "bodyRef";
constexpr const char* kHead = "head";
constexpr const char* kCut = "cut";
constexpr const char* kBody = "html";

Json* notes_of(Json& doc) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find("notes");
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// At most kNoteHeadBytes of `body`, never ending inside a UTF-8 sequence.
std::string head_of(const std::string& body) {
    size_t n = std::min(body.size(), kNoteHeadBytes);
    if (n < body.size())
        while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
    return body.substr(0, n);
}

}  // namespace

std::string NoteBodies::ref_of(size_t index) const { return std::to_string(generation_) + "." + std::to_string(index); }

void NoteBodies::hold_back(Json& doc) {
    ++generation_;
    bodies_.clear();
    Json* notes = notes_of(doc);
    if (!notes) return;
    for (Json& note : *notes) {
        if (!note.is_object()) continue;
        auto id = note.find("id");
        auto body = note.find(kBody);
        if (id == note.end() || !id->is_number() || body == note.end() || !body->is_string()) {
            note.erase(kRef);
            continue;
        }
        std::string text = std::move(body->get_ref<std::string&>());
        note.erase(body);
        note[kHead] = head_of(text);
        note[kCut] = note[kHead].get_ref<const std::string&>().size() < text.size();
        note[kRef] = ref_of(bodies_.size());
        bodies_.push_back(std::move(text));
    }
}

const std::string* NoteBodies::find(std::string_view ref) const {
    const char* const end = ref.data() + ref.size();
    std::uint64_t generation = 0;
    size_t index = 0;
    auto g = std::from_chars(ref.data(), end, generation);
    if (g.ec != std::errc() || g.ptr == end || *g.ptr != '.') return nullptr;
    auto i = std::from_chars(g.ptr + 1, end, index);
    if (i.ec != std::errc() || i.ptr != end || generation != generation_ || index >= bodies_.size()) return nullptr;
    // Only the form hold_back wrote ("1.00" is not "1.0").
    if (ref != ref_of(index)) return nullptr;
    return &bodies_[index];
}

Status NoteBodies::put_back(Json& doc) {
    Json* notes = notes_of(doc);
    if (!notes) return Status::ok();
    std::vector<bool> out(bodies_.size(), false);
    for (size_t i = 0; i < notes->size(); ++i) {
        Json& note = (*notes)[i];
        if (!note.is_object()) continue;
        auto ref = note.find(kRef);
        if (ref != note.end() && note.find(kBody) == note.end()) {
            const std::string* body = ref->is_string() ? find(ref->get_ref<const std::string&>()) : nullptr;
            if (!body) {
                take_back(doc);
                return Status::fail("a note's body is not known here (it was loaded before the last load)");
            }
            const size_t index = static_cast<size_t>(body - bodies_.data());
            if (out[index]) {
                // The same reference twice: the second one is a copy.
                for (const auto& [place, lent] : loans_)
                    if (lent == index) note[kBody] = (*notes)[place][kBody];
            } else {
                out[index] = true;
                note[kBody] = std::move(bodies_[index]);
                loans_.emplace_back(i, index);
            }
        }
        note.erase(kRef);
        note.erase(kHead);
        note.erase(kCut);
    }
    return Status::ok();
}

void NoteBodies::take_back(Json& doc) {
    Json* notes = notes_of(doc);
    for (const auto& [place, index] : loans_) bodies_[index] = std::move((*notes)[place][kBody].get_ref<std::string&>());
    loans_.clear();
}

}  // namespace dz
