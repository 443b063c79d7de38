#pragma once

// Runs the documents of a many-documents run in worker processes, a few at a time.
//
// Processes rather than threads: the engine keeps its state per document, but under it sit
// libraries with process-wide state (fontconfig's configuration and caches, which the caption
// code loads for text outside WinAnsi; HarfBuzz's and the C library's locale-dependent parts),
// and a document that crashes the engine or exhausts memory must not take the others with it.
// Each document gets a fresh fork of this small process (it holds no document of its own), runs
// the single-document path there, sends its result through a pipe and exits, so that its memory
// is returned at once. The cost, a fork per document, is small next to opening and saving one.

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

// What one document's run gave.
struct WorkerResult {
    int exitStatus = 1; // 0 ok; 1 failed; 2 refused by the checks
    int pages = -1;     // -1: the document did not open
    int fields = 0;
    double seconds = 0;  // the run in the worker, from the open to the end of the save
    std::string message; // what the run wrote on stderr; "" when nothing
};

// Runs work(i) for every i in [0, count), each in a child process of its own, at most jobs at a
// time (jobs >= 1). In the child, standard output is discarded and standard error is captured
// into the result's message; work returns the rest of the result. done(i, result) is called in
// this process as each child ends, in the order they end. A child that dies before reporting
// (a crash, a signal) gives exitStatus 1 with a message that says so; one that cannot be started
// at all gives exitStatus 1 and the system's reason.
void runInWorkers(std::size_t count, unsigned jobs,
                  const std::function<WorkerResult(std::size_t)>& work,
                  const std::function<void(std::size_t, WorkerResult)>& done);

} // namespace cli
