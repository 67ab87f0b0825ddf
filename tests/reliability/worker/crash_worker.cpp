// lorvex-crash-worker A.db B.db PICTURES SEED: the process the kill tests
// kill. It opens the two databases (with the tests' password) in slots 0
// and 1 of the store and of an engine, then adds pictures, copies items
// between and within the databases and deletes items, chosen by SEED, until
// it is killed. After each change has been committed it reports it on
// standard output, written straight to the descriptor so that a report is
// never lost in a buffer:
//   add SLOT ID | copy SLOT ID | delete SLOT ID
// and before a delete it names the item ("deleting SLOT ID"), the one
// change whose item is known before it happens. A change that is reported
// has happened; one that is not may have happened or not, but never half.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/transfer.h"
#include "store/store.h"

namespace {

using namespace lorvex;

// Deletes win once a database holds this many items, so it stays small.
constexpr int32_t kItemsKept = 40;

void report(const char* what, int32_t slot, int32_t id) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %d %d\n", what, slot, id);
    if (::write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n) std::_Exit(3);
}

std::vector<std::string> pictures_in(const std::string& folder) {
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<int32_t> items_of(const db_engine& engine, int32_t slot) {
    std::vector<int32_t> ids;
    for (const order_triple& t : engine.engine_order_snapshot()) {
        if (t.slot == slot) ids.push_back(t.item_id);
    }
    return ids;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: lorvex-crash-worker A.db B.db PICTURES SEED\n");
        return 2;
    }
    const char* password = std::getenv("LORVEX_PASSWORD");
    if (password == nullptr) return 2;
    const std::vector<std::string> pictures = pictures_in(argv[3]);
    if (pictures.empty()) return 2;
    std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));

    store_init();
    const auto length = static_cast<int32_t>(std::strlen(password));
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (store_open(argv[1 + slot], slot, password, length) != 0) return 4;
    }
    db_engine engine(nullptr);
    for (int32_t slot = 0; slot < 2; ++slot) {
        if (engine.engine_load_slot(slot) != 0) return 4;
    }
    for (;;) {
        const int32_t slot = static_cast<int32_t>(random() % 2);
        const std::vector<int32_t> items = items_of(engine, slot);
        const uint32_t dice = random() % 10;
        if (items.size() >= kItemsKept || (dice >= 7 && !items.empty())) {
            const int32_t id = items[random() % items.size()];
            report("deleting", slot, id);
            if (engine_delete_item(&engine, slot, id).status == kTransferDone) {
                report("delete", slot, id);
            }
        } else if (dice >= 5 && !items.empty()) {
            const int32_t target = static_cast<int32_t>(random() % 2);
            const transfer_result r =
                engine_copy_item(&engine, slot, items[random() % items.size()], target);
            if (r.status == kTransferDone) report("copy", target, r.item_id);
        } else {
            const std::string& file = pictures[random() % pictures.size()];
            const transfer_result r = engine_add_file(&engine, slot, file.c_str());
            if (r.status == kTransferDone) report("add", slot, r.item_id);
        }
    }
}
