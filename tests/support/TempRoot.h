#pragma once
// A fresh installation below a temporary folder: VELKFORPC_ROOT points at it for the
// life of the object, so hives, data folder, lock file and engine state stay inside.
#include <chrono>
#include <functional>
#include <string>

namespace velktest {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Polls the predicate until it holds or the bound passes; true when it held.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds bound = std::chrono::seconds(10));

// Source and build folders, as ctest passes them; without the variables they are found
// from the build folder that holds the running test program.
std::string sourceDir();
std::string binaryDir();

}  // namespace velktest
