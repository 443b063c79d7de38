// SPDX-License-Identifier: Apache-2.0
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
    double seconds = 0;   // the run in the worker, from the open to the end of the save
    std::string message;  // what the run wrote on stderr; "" when nothing
    bool stopped = false; // not done: the run was stopped by a signal first, the output untouched
    long long firstNumber = -1; // the page numbers shown (DocumentFacts); -1 for none
    long long lastNumber = -1;
};

// The signals that would end this process (files::SignalCleanup::signals), caught for as long
// as the object lives, so that a many-documents run that is told to stop (Ctrl-C, kill, a closed
// pipe) stops its workers and reports what finished before it ends by that signal. A signal
// ignored or handled when it was made (as nohup ignores SIGHUP) is left as it was. One at a time.
class StopSignals {
public:
    StopSignals();
    // Restores the actions that were there.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a signal came, for poll.
    int descriptor() const;
    // The first signal caught; 0 while none came.
    int caught() const;
    // Ends the process by the signal caught, with its default action, as it would have ended
    // without this object. Returns only when none was caught, or the signal did not end it.
    void endByCaught();
    // In a worker just forked: the actions before this object, and its descriptors closed.
    void forgetInWorker();
};

// Runs work(i) for every i in [0, count) in worker processes, at most jobs of them at a time
// (jobs >= 1). In a worker, standard output is discarded, standard input too unless
// keepStandardInput (a document read from it), and what a document's run writes on standard
// error becomes its result's message; work returns the rest of the result. done(i, result) is
// called in this process as each document ends, in the order they end. A worker that dies during
// a document (a crash, a signal) gives that document exitStatus 1 with a message that says so,
// unless it had told that the output was written (noteOutputWritten): the document is then ok,
// with a message that says how the worker ended. The next documents go to a new worker; when no
// worker can be started at all, the documents get exitStatus 1 and the system's reason.
//
// Workers end when this process does (PR_SET_PDEATHSIG: SIGTERM, which removes a temporary file
// as any save's does). Once stop has caught a signal, no further document is handed out, every
// worker is sent SIGTERM, and the documents they were running end as stopped (or ok, where the
// output was written); runInWorkers returns when all have ended, giving the signal, and the
// documents never begun get no done() call. Returns 0 when every document ended.
int runInWorkers(std::size_t count, unsigned jobs, bool keepStandardInput, StopSignals& stop,
                 const std::function<WorkerResult(std::size_t)>& work,
                 const std::function<void(std::size_t, WorkerResult)>& done);

// In a worker, from the commit of a document's output: tells the parent at once that the output
// is in place, with the document's pages and fields, so that the document counts as written
// whatever becomes of the worker after.
void noteOutputWritten(int pages, int fields);

} // namespace cli
