// Shared by the saver's tests on the test backend: the program's state back
// to process start, windows made the way WinMain makes them, and call-record
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "saver.h"
#include "startup.h"
#include "test/test_backend.h"
#include "test/test_clock.h"

// "ミゾレカンテ" and the class name, as CreateWindowExA records them.
extern const char kTitleBytes[];

class SaverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the saver's class and creates the window of a mode with
    // WinMain's own functions. Preview: a child of `parent`.
    HWND CreateSaverWindow(bool preview, uint32_t parent = 0);
    // A foreign window at (left, top)-(right, bottom) with no border.
    uint32_t AddParent(int left, int top, int right, int bottom);
};

// A test name from a table row's comment: letters and digits kept, every run
// of anything else one underscore.
std::string CaseName(const char* comment);
// Names of the calls recorded, leaving out those in `skip`.
std::vector<std::string> NamesWithout(const std::vector<std::string>& skip);
// The calls named `name`, in order.
std::vector<testbackend::CallRecord> Named(const char* name);
// Handle values as the record keeps them.
int64_t Value(HGDIOBJ object);
int64_t Value(HWND window);
HWND ToWindow(uint32_t id);
// Red pixels anywhere in what reached the window.
int CountPixels(uint32_t window, uint32_t color);
// A bitmap's pixels, read as the platform's top-down 32-bit DIB.
std::vector<uint32_t> ReadBitmap(HBITMAP bitmap, int width, int height);
// The frame for the time the program just sampled and its tick count, drawn
// into a bitmap with no history.
std::vector<uint32_t> FreshFrame(int width, int height);
// Pixels that differ (-1 for pictures of different sizes).
int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
