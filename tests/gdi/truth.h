// Ground truth recorded from the platform (Windows GDI, through
// tests/windows/raster_probe.cpp under Wine): the pixels of single primitives,
// in tests/gdi/ellipse_truth/ and tests/gdi/line_truth/.
#pragma once

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

// A truth file: ';' comments, a "window X0 Y0 X1 Y1" line (exclusive ends),
// then for each primitive a "# A B C D" line (the box of an ellipse, the ends
// of a line) and one "x y" line per pixel painted inside the window.
struct TruthCase {
    int box[4];
    std::vector<std::pair<int, int>> pixels;
};

inline bool ReadTruth(const std::string& name, int window[4], std::vector<TruthCase>* cases) {
    std::string path = std::string(__FILE__);
    path = path.substr(0, path.find_last_of('/') + 1) + name;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    char line[128];
    bool haveWindow = false;
    while (fgets(line, sizeof line, f)) {
        int v[4];
        if (line[0] == ';') continue;
        if (sscanf(line, "window %d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4) {
            for (int i = 0; i < 4; ++i) window[i] = v[i];
            haveWindow = true;
        } else if (sscanf(line, "# %d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4) {
            cases->push_back(TruthCase{{v[0], v[1], v[2], v[3]}, {}});
        } else if (sscanf(line, "%d %d", &v[0], &v[1]) == 2 && !cases->empty()) {
            cases->back().pixels.emplace_back(v[0], v[1]);
        }
    }
    fclose(f);
    return haveWindow && !cases->empty();
}
