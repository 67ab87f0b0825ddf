// lorvex-db add removes the added pictures' rows from the program's folder
// thumbnail cache, as the window's add does: a picture kept in a private
// database leaves no thumbnail outside it. The tool runs as a copy of itself
// beside a "_cfg" folder of the test's own, whose cache it then uses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "browse/file_time.h"
#include "demo_pictures.h"
#include "engine/thumbnail.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace lorvex::testing {
namespace {

// Rows of the cache under the key the grid uses for the picture now.
int32_t cache_rows(SqlConnection* cache, const std::string& path) {
    FileStatus status;
    EXPECT_EQ(file_status(path.c_str(), &status), 0);
    uint32_t key[4];
    thumb_cache_key(path.c_str(), status.created, status.size, key);
    thumb_lookup* found = thumbcache_lookup(cache, key);
    const int32_t rows = found != nullptr ? found->count : -1;
    thumbcache_free(found);
    return rows;
}

TEST(FolderCacheTool, AddedPicturesLeaveTheFolderThumbnailCache) {
    TempDir dir;
    const std::string pictures = dir.file("pictures");
    std::filesystem::create_directories(pictures);
    std::string error;
    ASSERT_EQ(tools::write_demo_pictures(pictures, &error), 0) << error;
    const std::vector<tools::DemoPicture> list = tools::demo_picture_list();
    ASSERT_GE(list.size(), 3u);

    // A program folder of its own: the tool and its "_cfg".
    const std::string program = dir.file("program");
    std::filesystem::create_directories(program + "/_cfg");
    std::filesystem::copy_file(tool_path(), program + "/lorvex-db");
    ::chmod((program + "/lorvex-db").c_str(), 0755);
    const std::string cache_path = program + "/_cfg/dir_thumb.pdb";

    // The window browsed the folder: every picture has its row.
    store_init();
    ASSERT_EQ(thumbcache_open(cache_path.c_str()), 0);
    for (const tools::DemoPicture& p : list) {
        CodecImage cell;
        ThumbFit fit;
        ASSERT_EQ(thumb_folder_file(thumbcache_handle(), pictures.c_str(), p.name, &cell, &fit),
                  kThumbReady)
            << p.name;
    }
    ASSERT_EQ(thumbcache_close(), 0);

    ToolRun run;
    run.program = program + "/lorvex-db";
    run.args = {"create", dir.file("kept.db"), "--cipher", "twofish"};
    run.has_password = true;
    run.password = "x7Qp2LmZ9wRtK4vN";
    ToolResult r = run_tool(run);
    ASSERT_EQ(r.status, 0) << r.err;
    run.args = {"add", dir.file("kept.db"), pictures + "/" + std::string(list[0].name),
                pictures + "/" + std::string(list[1].name)};
    r = run_tool(run);
    ASSERT_EQ(r.status, 0) << r.err;

    ASSERT_EQ(thumbcache_open(cache_path.c_str()), 0);
    EXPECT_EQ(cache_rows(thumbcache_handle(), pictures + "/" + list[0].name), 0);
    EXPECT_EQ(cache_rows(thumbcache_handle(), pictures + "/" + list[1].name), 0);
    for (size_t k = 2; k < list.size(); ++k) {
        EXPECT_EQ(cache_rows(thumbcache_handle(), pictures + "/" + list[k].name), 1)
            << list[k].name;
    }
    ASSERT_EQ(thumbcache_close(), 0);

    // Without a cache of the program's the tool makes none.
    std::filesystem::remove(cache_path);
    run.args = {"add", dir.file("kept.db"), pictures + "/" + std::string(list[2].name)};
    r = run_tool(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(cache_path));
}

}  // namespace
}  // namespace lorvex::testing
