#pragma once

// Runs the documents of a many-documents run in worker processes, a few at a time.
//
// Processes rather than threads: the engine keeps its state per document, but under it sit
// libraries with process-wide state (fontconfig's configuration and caches, which the caption
// code loads for text outside WinAnsi; HarfBuzz's and the C library's locale-dependent parts),
// and a document that crashes the engine or exhausts memory must not take the others with it.
// Each worker is a fork of this small process (which holds no document of its own) that runs the
// single-document path for one document after another, as this process hands them out.
//
// A worker serves up to a hundred documents and is then replaced, not one: a fork per document
// cost this process about 0.4 ms of its own time (copying page tables, then the copy-on-write
// faults), and with that serial part the run stopped scaling at about 6 cores on small documents.
// Retiring workers still returns the memory of a large document soon, and bounds what anything
// leaked could grow to.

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
    long long firstNumber = -1; // the page numbers shown (DocumentFacts); -1 for none
    long long lastNumber = -1;
};

// Runs work(i) for every i in [0, count) in worker processes, at most jobs of them at a time
// (jobs >= 1). In a worker, standard output is discarded and what a document's run writes on
// standard error becomes its result's message; work returns the rest of the result. done(i,
// result) is called in this process as each document ends, in the order they end. A worker that
// dies during a document (a crash, a signal) gives that document exitStatus 1 with a message that
// says so, and the next documents go to a new worker; when no worker can be started at all, the
// documents get exitStatus 1 and the system's reason.
void runInWorkers(std::size_t count, unsigned jobs,
                  const std::function<WorkerResult(std::size_t)>& work,
                  const std::function<void(std::size_t, WorkerResult)>& done);

} // namespace cli
