// Pictures for lorvex-bench, drawn by code as a camera would see a scene:
// smooth light, objects with hard and soft edges, fine texture and sensor
// noise, saved as JPEG at a camera's quality. Folders of them are made once
// per run and shared by the scenarios. Folder making uses every core; the
// folders live until the run ends, or stay for the next runs in the folder
// LORVEX_BENCH_PICTURES names.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvex::bench {

// A width x height photograph-like picture chosen by seed.
QImage draw_photo(int width, int height, uint32_t seed);

// A folder of count JPEGs named img_00000.jpg ..., each width x height and
// different from the others.
struct PhotoFolder {
    std::string dir;
    std::vector<std::string> names;  // in name order
    std::vector<std::string> paths;  // dir + "/" + name
    int64_t bytes = 0;               // all files together
    int width = 0;
    int height = 0;
    int count() const { return static_cast<int>(paths.size()); }
};

// The run's folder of count pictures of width x height, made on first use.
// Folders of the same size share their first files: the folder of 500 is
// the first 500 of the folder of 5,000, so the scenarios compare like with
// like.
const PhotoFolder& photo_folder(int count, int width, int height);

// Removes every folder made by photo_folder (called once at the end).
void remove_photo_folders();

}  // namespace lorvex::bench
