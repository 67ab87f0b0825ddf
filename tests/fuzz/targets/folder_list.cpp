// The input becomes a folder listing (the record the folder scan sends):
// entries naming files of a fixture folder (names that differ only in
// letter case, equal sizes, a name without a dot, a long name, UTF-8), or
// raw names of any bytes, up to a field without a terminator, and any
// format words. The list builds from it, then sorts and moves as the input
// says; after every step the list must be whole: the sorted view a
// permutation of the entries, in the order its key and direction say, the
// current position inside it, every name and path terminated.
#include "browse/folder_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "browse/folder_scan.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/programs.h"
#include "hub/message_hub.h"

namespace lorvex::fuzz {
namespace {

// The entry count is taken as in.byte() % 65, so a listing holds from 0 up to these 64 entries.
constexpr int kMaxEntries = 64;
// Caps the steps one input drives after the first listing; each step is followed by a full check,
// so a long input cannot stretch a run past 48 rounds.
constexpr int kMaxSteps = 48;

// A file written into the fixture folder as size bytes of 'x'. The table pairs names that differ
// only in case (a.jpg and A.JPG) and sizes that tie (b.png and B.png at 5, Ab.Jpg and ab.jpg at
// 33), so sorts meet equal keys.
struct FixtureFile {
    const char* name;
    size_t size;
};

// Built once and kept in a fixed order, because entry kinds pick files by index here; an index
// equal to size() stands for long_name() instead.
const std::vector<FixtureFile>& fixture_files() {
    static const std::vector<FixtureFile> files = {
        {"a.jpg", 10},
        {"A.JPG", 20},
        {"b.png", 5},
        {"B.png", 5},
        {"photoJPG", 0},
        {"c.gif", 100},
        {"Ab.Jpg", 33},
        {"ab.jpg", 33},
        {"x.tif", 7},
        {"z z.bmp", 3},
        {"\xc3\xbcmlaut.jpg", 12},
    };
    return files;
}

std::string long_name() {
    // 200 'n' bytes plus ".jpg" make 204 bytes, short enough to fit a name field with its
    // terminator.
    return std::string(200, 'n') + ".jpg";
}

// The folder is made on the first call only; later calls return the cached path. A failing mkdir
// aborts the run, and that includes the folder already existing, so the scratch directory must not
// already hold "listing".
const std::string& fixture_folder() {
    static const std::string folder = [] {
        const std::string made = fuzz_scratch_dir() + "/listing";
        if (::mkdir(made.c_str(), 0700) != 0) std::abort();
        // Creates the named file holding size bytes of 'x'. A file that cannot be opened aborts
        // the run.
        auto write = [&](const std::string& name, size_t size) {
            std::FILE* f = std::fopen((made + "/" + name).c_str(), "wb");
            if (f == nullptr) std::abort();
            const std::string bytes(size, 'x');
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        };
        // Writes every fixture plus the long name with one byte, so every entry kind below names a
        // file that exists on disk.
        for (const FixtureFile& f : fixture_files()) write(f.name, f.size);
        write(long_name(), 1);
        return made;
    }();
    return folder;
}

// Lowers ASCII A to Z only; any other byte, including the UTF-8 lead bytes of the umlaut name,
// passes unchanged. For example, "Ab.Jpg" becomes "ab.jpg", which is the same display name as
// another fixture.
std::string lower(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Copies text into a name field; a text of 260 bytes or more fills it
// without a terminator.
void fill(NameField& field, const std::string& text) {
    // Zeroing first leaves any text shorter than the field terminated; the copy takes at most
    // kMaxPath bytes, so a longer text is cut.
    std::memset(field, 0, kMaxPath);
    std::memcpy(field, text.data(), std::min(text.size(), kMaxPath));
}

// Raw bytes from the input; when its flag asks, repeated to fill a field.
std::string raw_text(FuzzInput& in) {
    // The flag byte is read before the bytes. When bit 0 is set, a 3-byte text doubles 3, 6, 12,
    // 24, 48, 96, 192, 384, and fill then cuts it to an unterminated field. The empty check keeps
    // the loop from spinning forever on an empty text.
    const uint8_t flag = in.byte();
    std::string text = in.bytes();
    if ((flag & 1) && !text.empty()) {
        while (text.size() < kMaxPath) text += text;
    }
    return text;
}

// Prints what failed and aborts, so the fuzzer records the input as a crash.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "folder list invariant broken: %s\n", what);
    std::abort();
}

void check(const FolderList& list) {
    const int mode = list.Mode();
    // The mode must be 0 or 1. In mode 1 the view must hold every entry, which is why its count
    // must equal Count().
    if (mode != 0 && mode != 1) broken("mode");
    const int sorted = list.SortedCount();
    if (sorted < 0) broken("sorted count");
    if (mode == 1 && list.Count() != sorted) broken("sorted count differs from the count");
    const int current = list.Current();
    // Current may not pass LastPosition(), and while the view is non-empty it must also lie below
    // the sorted count.
    if (current < 0 || current > list.LastPosition() || (sorted > 0 && current >= sorted)) {
        broken("current outside the view");
    }
    // Collects the entry pointers met so far, so any entry that occurs twice in the view is
    // caught.
    std::set<const FolderEntry*> seen;
    const FolderEntry* previous = nullptr;
    const int32_t key = list.Key();
    // Size, type and date are compared as numbers. Every other key, including star, hits and any
    // out-of-range key that SetKey kept, is checked as the byte order of names via strcmp.
    const bool by_key = key == SORT_SIZE || key == SORT_TYPE || key == SORT_DATE;
    for (int p = 0; p < sorted; ++p) {
        const FolderEntry* entry = list.EntryAt(p);
        if (entry == nullptr) broken("a position without an entry");
        if (!seen.insert(entry).second) broken("an entry twice in the view");
        if (strnlen(entry->name, kMaxPath) >= kMaxPath) broken("name without a terminator");
        if (strnlen(entry->disk_name, kMaxPath) >= kMaxPath) broken("disk name unterminated");
        if (previous != nullptr) {
            int order = 0;
            if (by_key) {
                const auto value = [&](const FolderEntry* e) {
                    return key == SORT_SIZE ? e->size : key == SORT_TYPE ? e->format : e->date;
                };
                // Yields -1, 0 or 1; for example, sizes 5 then 10 give -1. A tie gives 0, so equal
                // keys pass in either direction.
                order = value(previous) < value(entry) ? -1 : value(previous) > value(entry);
            } else {
                order = std::strcmp(previous->name, entry->name);
            }
            // A forward view may never step down, and a reverse view may never step up.
            if (list.IsForward() ? order > 0 : order < 0) broken("view out of order");
        }
        previous = entry;
        char buffer[kMaxPath];
        // NameAt must succeed at every position inside the view. FullPathAt may fail, so only a
        // successful result is checked for a terminator.
        if (list.NameAt(p, buffer, sizeof buffer) != 0) broken("name at a valid position");
        if (list.FullPathAt(p, buffer, sizeof buffer) == 0 &&
            strnlen(buffer, kMaxPath) >= kMaxPath) {
            broken("path without a terminator");
        }
    }
    // One past the end and -1 must both give no entry.
    if (list.EntryAt(sorted) != nullptr || list.EntryAt(-1) != nullptr) {
        broken("an entry outside the view");
    }
}

void step(FolderList& list, MessageHub& hub, FolderListing& listing, uint8_t what,
          uint32_t argument) {
    // Negative whenever the argument has its top bit set.
    const auto position = static_cast<int>(argument);
    // Values beyond the named steps fall to the default case, which resends the listing and makes
    // the list rebuild after the sorts and moves so far.
    switch (what % kStepCount) {
        case kStepSortKey: {
            constexpr int32_t kKeys[] = {SORT_NAME, SORT_SIZE, SORT_TYPE,
                                         SORT_DATE, SORT_STAR, SORT_HITS};
            // With bit 8 set, the raw argument goes through as the key, so unknown keys reach
            // SetKey. Otherwise one of the six known keys is used: 0x102 stays 0x102, while 0x002
            // picks kKeys[2], SORT_TYPE.
            list.SetKey(argument & 0x100 ? static_cast<int32_t>(argument) : kKeys[argument % 6]);
            break;
        }
        case kStepForward:
            list.SetForward();
            break;
        case kStepReverse:
            list.SetReverse();
            break;
        // With the top bit set the position passes negative; otherwise it is taken mod 80, which
        // reaches past the 64-entry maximum.
        case kStepSetCurrent:
            (void)list.SetCurrent(argument & 0x80000000u ? position : position % 80);
            break;
        case kStepNext:
            (void)list.Next();
            break;
        case kStepPrevious:
            (void)list.Previous();
            break;
        case kStepFirst:
            (void)list.First();
            break;
        case kStepLast:
            (void)list.Last();
            break;
        case kStepRead: {
            // The position runs from -1 to 78, so both negative and past-the-end positions reach
            // each reader. The size runs from 0 to 599, smaller and larger than a field. The
            // buffer is one byte longer than the size passed, so even a size of 0 has storage.
            const int at = static_cast<int>(argument % 80) - 1;
            const size_t size = (argument >> 8) % 600;
            std::vector<char> buffer(size + 1);
            (void)list.NameAt(at, buffer.data(), size);
            (void)list.DiskNameAt(at, buffer.data(), size);
            (void)list.FullPathAt(at, buffer.data(), size);
            (void)list.FolderPath(buffer.data(), size);
            break;
        }
        default:
            hub.Send(MSG_FOLDER_LISTED, &listing);
            break;
    }
}

}  // namespace

int fuzz_folder_list(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string& folder = fixture_folder();
    auto listing = std::make_unique<FolderListing>();
    // A choice below kRawFolder keeps the real fixture folder; anything else gives raw bytes,
    // possibly filling the field without a terminator.
    const uint8_t folder_choice = in.byte();
    NameField folder_field;
    fill(folder_field, folder_choice < kRawFolder ? folder : raw_text(in));
    std::memcpy(listing->folder, folder_field, kMaxPath);

    const int count = in.byte() % (kMaxEntries + 1);
    // These vectors live until the function returns and outlast every message, since the listing
    // only points into them.
    std::vector<NameField> names(static_cast<size_t>(count));
    std::vector<NameField> disk_names(static_cast<size_t>(count));
    std::vector<int32_t> formats(static_cast<size_t>(count));
    const auto& files = fixture_files();
    for (int k = 0; k < count; ++k) {
        const uint8_t kind = in.byte();
        if (kind < kRawEntry) {
            // With 11 fixtures the index runs from 0 to 11. For example, kind 23 gives 23 % 12 =
            // 11, which picks the long name.
            const size_t index = kind % (files.size() + 1);
            const std::string disk = index < files.size() ? files[index].name : long_name();
            fill(disk_names[k], disk);
            // The display name is the lowered disk name, so "a.jpg" and "A.JPG" list under the
            // same name while their disk names differ.
            fill(names[k], lower(disk));
        } else {
            fill(names[k], raw_text(in));
            fill(disk_names[k], raw_text(in));
        }
        // The format is any 32-bit word, so the type sort sees arbitrary values.
        formats[k] = static_cast<int32_t>(in.word());
    }
    listing->count = count;
    listing->names = names.data();
    listing->disk_names = disk_names.data();
    listing->formats = formats.data();

    MessageHub hub;
    // The list is built with the hub so that it receives the listing sent next, the same record
    // the folder scan sends.
    FolderList list(&hub);
    hub.Send(MSG_FOLDER_LISTED, listing.get());
    check(list);
    // Stops at kMaxSteps or at the end of the input; the list is checked after each step, as well
    // as after the first build.
    for (int k = 0; k < kMaxSteps && !in.empty(); ++k) {
        const uint8_t what = in.byte();
        step(list, hub, *listing, what, in.word());
        check(list);
    }
    return 0;
}

}  // namespace lorvex::fuzz
