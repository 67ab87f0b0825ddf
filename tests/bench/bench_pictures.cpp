// A picture is drawn in three layers. The light: a coarse grid of random
// colours stretched smoothly over the frame (sky, walls, ground). The
// objects: antialiased ellipses, polygons and strokes, some filled with
// gradients, so the picture has edges at every scale. The grain: a tile of
// two-octave value noise (foliage, fabric) laid over it with an offset of
// its own, and independent noise on every channel of every pixel (a
// sensor's). The grain is what makes a camera's JPEG large and slow to
// decode, and what the earlier flat drawings lacked.
#include "bench/bench_pictures.h"

#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lorvex::bench {
namespace {

constexpr int kJpegQuality = 85;
constexpr int kTileSide = 512;  // power of two: offsets wrap with a mask

// Small, fast and good enough for pictures.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9e3779b9u) {
        if (state == 0) state = 1;
    }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int range(int low, int high) {  // low..high inclusive
        return low + static_cast<int>(next() % static_cast<uint32_t>(high - low + 1));
    }
};

// Two octaves of value noise, signed, about -40..40.
const std::vector<int8_t>& texture_tile() {
    static const std::vector<int8_t> tile = [] {
        std::vector<int8_t> out(kTileSide * kTileSide);
        Random random(7);
        auto lattice = [&](int cell) {
            const int n = kTileSide / cell;
            std::vector<int> values(n * n);
            for (int& v : values) v = random.range(-24, 24);
            return values;
        };
        const int coarse_cell = 8;
        const int fine_cell = 2;
        const std::vector<int> coarse = lattice(coarse_cell);
        const std::vector<int> fine = lattice(fine_cell);
        auto sample = [](const std::vector<int>& values, int cell, int x, int y) {
            const int n = kTileSide / cell;
            const int cx = x / cell;
            const int cy = y / cell;
            const int fx = x % cell;
            const int fy = y % cell;
            auto at = [&](int i, int j) { return values[(j % n) * n + (i % n)]; };
            const int top = at(cx, cy) * (cell - fx) + at(cx + 1, cy) * fx;
            const int bottom = at(cx, cy + 1) * (cell - fx) + at(cx + 1, cy + 1) * fx;
            return (top * (cell - fy) + bottom * fy) / (cell * cell);
        };
        for (int y = 0; y < kTileSide; ++y) {
            for (int x = 0; x < kTileSide; ++x) {
                out[y * kTileSide + x] = static_cast<int8_t>(sample(coarse, coarse_cell, x, y) +
                                                             sample(fine, fine_cell, x, y) * 2 / 3);
            }
        }
        return out;
    }();
    return tile;
}

QColor random_colour(Random& random) {
    return QColor::fromHsv(random.range(0, 359), random.range(30, 230), random.range(40, 250));
}

void draw_light(QImage* image, Random& random) {
    QImage coarse(6, 5, QImage::Format_RGB32);
    const int base_hue = random.range(0, 359);
    for (int y = 0; y < coarse.height(); ++y) {
        for (int x = 0; x < coarse.width(); ++x) {
            const int hue = (base_hue + random.range(-50, 50) + 360) % 360;
            // Brighter at the top, as outdoors.
            const int value = std::clamp(230 - y * 30 + random.range(-30, 30), 20, 255);
            coarse.setPixel(x, y, QColor::fromHsv(hue, random.range(40, 200), value).rgb());
        }
    }
    QPainter painter(image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(image->rect(), coarse.scaled(image->size(), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
}

void draw_objects(QImage* image, Random& random) {
    const int w = image->width();
    const int h = image->height();
    const int side = std::min(w, h);
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int objects = 24 + static_cast<int>(int64_t{w} * h / 40000);
    for (int i = 0; i < objects; ++i) {
        const int kind = random.range(0, 3);
        const int cx = random.range(0, w - 1);
        const int cy = random.range(h / 5, h - 1);
        const int size = random.range(side / 40, side / 4);
        QColor colour = random_colour(random);
        colour.setAlpha(random.range(150, 255));
        if (kind == 0) {
            QRadialGradient gradient(cx, cy, size);
            gradient.setColorAt(0, colour.lighter(150));
            gradient.setColorAt(1, colour.darker(160));
            painter.setBrush(gradient);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(cx, cy), size, size * random.range(40, 100) / 100);
        } else if (kind == 1) {
            QPolygon polygon;
            const int corners = random.range(3, 7);
            for (int k = 0; k < corners; ++k) {
                polygon << QPoint(cx + random.range(-size, size), cy + random.range(-size, size));
            }
            painter.setBrush(colour);
            painter.setPen(QPen(colour.darker(200), std::max(1, side / 400)));
            painter.drawPolygon(polygon);
        } else if (kind == 2) {
            // Branches and wires: thin strokes with curves.
            QPainterPath path(QPointF(cx, cy));
            for (int k = 0; k < 3; ++k) {
                path.quadTo(cx + random.range(-size, size), cy + random.range(-size, size),
                            cx + random.range(-size, size), cy + random.range(-size, size));
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colour.darker(150), random.range(1, std::max(2, side / 150))));
            painter.drawPath(path);
        } else {
            QLinearGradient gradient(cx, cy - size, cx, cy + size);
            gradient.setColorAt(0, colour);
            gradient.setColorAt(1, random_colour(random));
            painter.setBrush(gradient);
            painter.setPen(Qt::NoPen);
            painter.drawRect(cx - size / 2, cy - size, size, size * 2);
        }
    }
}

void add_grain(QImage* image, Random& random) {
    const std::vector<int8_t>& tile = texture_tile();
    const int ox = random.range(0, kTileSide - 1);
    const int oy = random.range(0, kTileSide - 1);
    const int w = image->width();
    uint32_t noise = random.next() | 1u;
    for (int y = 0; y < image->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        const int8_t* row = &tile[((y + oy) & (kTileSide - 1)) * kTileSide];
        for (int x = 0; x < w; ++x) {
            const int t = row[(x + ox) & (kTileSide - 1)];
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Three channels of sensor noise from one draw, each -7..7, peaked at 0.
            const int nr = static_cast<int>(noise & 7) + static_cast<int>(noise >> 3 & 7) - 7;
            const int ng = static_cast<int>(noise >> 8 & 7) + static_cast<int>(noise >> 11 & 7) - 7;
            const int nb =
                static_cast<int>(noise >> 16 & 7) + static_cast<int>(noise >> 19 & 7) - 7;
            const QRgb p = line[x];
            line[x] =
                qRgb(std::clamp(qRed(p) + t + nr, 0, 255), std::clamp(qGreen(p) + t + ng, 0, 255),
                     std::clamp(qBlue(p) + t * 3 / 4 + nb, 0, 255));
        }
    }
}

// Written under a temporary name and renamed, so that a kept folder never
// holds a half-written picture of an interrupted run.
bool write_jpeg(const QImage& image, const std::string& path) {
    const std::string part = path + ".part";
    QImageWriter writer(QString::fromStdString(part), "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) return false;
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// All pictures are made from one pool per size; folders hold hard links to
// its first files.
struct Pool {
    std::string dir;
    std::vector<std::string> paths;
};

struct Folders {
    std::mutex mutex;
    std::string root;
    bool kept = false;  // root is LORVEX_BENCH_PICTURES: left in place at the end
    std::map<std::pair<int, int>, Pool> pools;                               // by size
    std::map<std::tuple<int, int, int>, std::unique_ptr<PhotoFolder>> made;  // by count and size
};

Folders& folders() {
    static Folders* f = new Folders();
    return *f;
}

std::string make_root(bool* kept) {
    // Drawing thousands of pictures takes minutes; a run may keep them in
    // a folder of the user's for the next runs (the same seeds draw the
    // same pictures, so a picture found there is the one it would draw).
    if (const char* keep = std::getenv("LORVEX_BENCH_PICTURES"); keep != nullptr && *keep) {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        if (!std::filesystem::is_directory(keep)) {
            std::fprintf(stderr, "lorvex-bench: cannot use LORVEX_BENCH_PICTURES=%s\n", keep);
            std::exit(1);
        }
        *kept = true;
        return keep;
    }
    std::string base = std::filesystem::temp_directory_path().string() + "/lorvex-bench-XXXXXX";
    if (mkdtemp(base.data()) == nullptr) {
        std::perror("lorvex-bench: cannot make a temporary folder");
        std::exit(1);
    }
    return base;
}

// Grows the pool to count pictures, drawing on every core.
void grow(Pool* pool, int count, int width, int height) {
    const int first = static_cast<int>(pool->paths.size());
    if (first >= count) return;
    pool->paths.resize(count);
    for (int i = first; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%05d.jpg", i);
        pool->paths[i] = pool->dir + "/" + name;
    }
    std::atomic<int> next{first};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            std::error_code ec;
            if (std::filesystem::file_size(pool->paths[i], ec) > 0 && !ec) continue;  // kept
            const QImage photo = draw_photo(width, height, static_cast<uint32_t>(i * 31 + width));
            if (!write_jpeg(photo, pool->paths[i])) failed = true;
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < cores; ++k) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    if (failed) {
        std::fprintf(stderr, "lorvex-bench: cannot write pictures in %s\n", pool->dir.c_str());
        std::exit(1);
    }
}

}  // namespace

QImage draw_photo(int width, int height, uint32_t seed) {
    Random random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    draw_light(&image, random);
    draw_objects(&image, random);
    add_grain(&image, random);
    return image;
}

const PhotoFolder& photo_folder(int count, int width, int height) {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto key = std::make_tuple(count, width, height);
    if (auto it = f.made.find(key); it != f.made.end()) return *it->second;
    if (f.root.empty()) f.root = make_root(&f.kept);
    Pool& pool = f.pools[{width, height}];
    if (pool.dir.empty()) {
        pool.dir = f.root + "/pool_" + std::to_string(width) + "x" + std::to_string(height);
        std::filesystem::create_directory(pool.dir);
    }
    std::fprintf(stderr, "lorvex-bench: drawing %d pictures of %d x %d...\n", count, width, height);
    grow(&pool, count, width, height);

    auto folder = std::make_unique<PhotoFolder>();
    folder->dir = f.root + "/" + std::to_string(count) + "_" + std::to_string(width) + "x" +
                  std::to_string(height);
    folder->width = width;
    folder->height = height;
    std::filesystem::create_directory(folder->dir);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::filesystem::path(pool.paths[i]).filename().string();
        const std::string path = folder->dir + "/" + name;
        std::error_code ec;
        std::filesystem::create_hard_link(pool.paths[i], path, ec);
        if (ec) std::filesystem::copy_file(pool.paths[i], path, ec);
        folder->names.push_back(name);
        folder->paths.push_back(path);
        folder->bytes += static_cast<int64_t>(std::filesystem::file_size(path, ec));
    }
    const PhotoFolder& result = *folder;
    f.made[key] = std::move(folder);
    return result;
}

void remove_photo_folders() {
    Folders& f = folders();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.root.empty()) return;
    std::error_code ec;
    if (!f.kept) std::filesystem::remove_all(f.root, ec);
    f.root.clear();
    f.pools.clear();
    f.made.clear();
}

}  // namespace lorvex::bench
