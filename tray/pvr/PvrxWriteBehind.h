#pragma once
// Successive versions of one store, written behind the thread that makes them: each version
// durably (through the store writer) and in order, on a thread of its own, while its maker goes
// on with the PVR. Whoever else in this process is about to read such a file waits first for
// the versions of it still being written (PvrxWaitForWritesTo).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sync/XmlStore.h"
#include "tray/pvr/PvrxXml.h"

class PvrxWriteBehind {
public:
    explicit PvrxWriteBehind(std::string path);
    // Waits for the version in hand.
    ~PvrxWriteBehind();
    PvrxWriteBehind(const PvrxWriteBehind&) = delete;
    PvrxWriteBehind& operator=(const PvrxWriteBehind&) = delete;

    // Hands over the next version once the one before it is in place.
    void Write(GuidexXmlDocText text);
    // A version handed over is not in place yet.
    bool Busy();
    // Waits until no version is in hand.
    void Wait();

    struct Outcome {
        bool written = false;
        PvrxFileStamp stamp;  // the file's right after this version was put in place
    };
    // What became of the last version handed over, once it is done; false while it is still
    // in hand or when that was told already.
    bool Collect(Outcome* out);

private:
    void Run();

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    GuidexXmlDocText next_;
    bool busy_ = false;   // next_ is handed over and not yet in place
    bool told_ = true;    // last_ was collected
    bool stop_ = false;
    Outcome last_;
    std::thread thread_;
};

// Waits until no version of this path is being written by anyone in this process.
void PvrxWaitForWritesTo(const std::string& path);
