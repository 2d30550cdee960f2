/*
 * Moves the large texts out of the loaded document and back into a document being saved. hold_back
 * strips note bodies and clip pictures into two per-kind lists, leaving in each entry a reference
 * of the form generation.index; find resolves a reference only in exactly that form and only for
 * the current generation. put_back moves the matching texts into the document being saved and
 * records each move as a Loan. take_back then moves them back into the lists, so the texts stay
 * held for the next save without being copied.
 */
#include "app/note_bodies.h"

#include <charconv>

namespace dz {
namespace {

constexpr const char* kHead = "head";
constexpr const char* kCut = "cut";

// Where each kind of held text lives in the document, and how it is sent.
struct Place {
    const char* list;
    const char* member;
    const char* ref;
    bool needs_id;  // the page drops a note without a number id, and so its body
};
// Indexed by the value of Held, so the order of these rows must match NoteBody = 0, ClipPicture =
// 1.
constexpr Place kPlaces[] = {
    {"notes", "html", "bodyRef", true},
    {"clips", "thumb", "thumbRef", false},
};
const Place& place_of(Held kind) { return kPlaces[static_cast<size_t>(kind)]; }
constexpr Held kKinds[] = {Held::NoteBody, Held::ClipPicture};

// Null when `doc` is not an object or has no array under that name; callers then skip that kind.
Json* list_of(Json& doc, Held kind) {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(place_of(kind).list);
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// At most kNoteHeadBytes of `body`, never ending inside a UTF-8 sequence.
std::string head_of(const std::string& body) {
    size_t n = std::min(body.size(), kNoteHeadBytes);
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the cut moves back to a lead byte:
    // with kNoteHeadBytes 4096 and a two-byte character at bytes 4095-4096, n drops from 4096 to
    // 4095.
    if (n < body.size())
        while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
    return body.substr(0, n);
}

}  // namespace

std::string NoteBodies::ref_of(size_t index) const { return std::to_string(generation_) + "." + std::to_string(index); }

void NoteBodies::hold_back(Json& doc) {
    // A new generation makes every reference from an earlier hold_back fail in find, even when its
    // index is still in range.
    ++generation_;
    for (Held kind : kKinds) {
        const Place& p = place_of(kind);
        std::vector<std::string>& held = texts(kind);
        held.clear();
        Json* list = list_of(doc, kind);
        if (!list) continue;
        for (Json& entry : *list) {
            if (!entry.is_object()) continue;
            auto id = entry.find("id");
            auto text_at = entry.find(p.member);
            if ((p.needs_id && (id == entry.end() || !id->is_number())) || text_at == entry.end() || !text_at->is_string()) {
                entry.erase(p.ref);
                continue;
            }
            std::string text = std::move(text_at->get_ref<std::string&>());
            entry.erase(text_at);
            if (kind == Held::NoteBody) {
                entry[kHead] = head_of(text);
                entry[kCut] = entry[kHead].get_ref<const std::string&>().size() < text.size();
            }
            // The index is the list's size before the push, so reference "4.0" names the first
            // text held in generation 4.
            entry[p.ref] = ref_of(held.size());
            held.push_back(std::move(text));
        }
    }
}

const std::string* NoteBodies::find(Held kind, std::string_view ref) const {
    const std::vector<std::string>& held = texts(kind);
    const char* const end = ref.data() + ref.size();
    std::uint64_t generation = 0;
    size_t index = 0;
    auto g = std::from_chars(ref.data(), end, generation);
    if (g.ec != std::errc() || g.ptr == end || *g.ptr != '.') return nullptr;
    auto i = std::from_chars(g.ptr + 1, end, index);
    if (i.ec != std::errc() || i.ptr != end || generation != generation_ || index >= held.size()) return nullptr;
    // Only the form hold_back wrote ("1.00" is not "1.0").
    if (ref != ref_of(index)) return nullptr;
    return &held[index];
}

Status NoteBodies::put_back(Json& doc) {
    for (Held kind : kKinds) {
        const Place& p = place_of(kind);
        Json* list = list_of(doc, kind);
        if (!list) continue;
        std::vector<std::string>& held = texts(kind);
        std::vector<bool> out(held.size(), false);
        for (size_t i = 0; i < list->size(); ++i) {
            Json& entry = (*list)[i];
            if (!entry.is_object()) continue;
            auto ref = entry.find(p.ref);
            // Only an entry carrying a reference and no text gets one; an entry that sent its own
            // text keeps it.
            if (ref != entry.end() && entry.find(p.member) == entry.end()) {
                const std::string* text = ref->is_string() ? find(kind, ref->get_ref<const std::string&>()) : nullptr;
                if (!text) {
                    // Moves back the texts already lent in this call before failing, so nothing
                    // held is lost when the save is abandoned.
                    take_back(doc);
                    return Status::fail(kind == Held::NoteBody
                                            ? "a note's body is not known here (it was loaded before the last load)"
                                            : "a clip's picture is not known here (it was loaded before the last load)");
                }
                const size_t index = static_cast<size_t>(text - held.data());
                if (out[index]) {
                    // The same reference twice: the second one is a copy.
                    for (const Loan& loan : loans_)
                        if (loan.kind == kind && loan.index == index) entry[p.member] = (*list)[loan.place][p.member];
                } else {
                    out[index] = true;
                    entry[p.member] = std::move(held[index]);
                    loans_.push_back(Loan{kind, i, index});
                }
            }
            // Runs for every object entry, referenced or not, so no reference, head or cut flag
            // reaches a saved document.
            entry.erase(p.ref);
            if (kind == Held::NoteBody) {
                entry.erase(kHead);
                entry.erase(kCut);
            }
        }
    }
    return Status::ok();
}

void NoteBodies::take_back(Json& doc) {
    for (const Loan& loan : loans_) {
        const Place& p = place_of(loan.kind);
        // Assumes `doc` still has its lists and entries at the places put_back recorded.
        texts(loan.kind)[loan.index] = std::move((*list_of(doc, loan.kind))[loan.place][p.member].get_ref<std::string&>());
    }
    loans_.clear();
}

}  // namespace dz
