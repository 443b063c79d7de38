// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace batch {

// What a run asks the user, each question a call of its own. The window answers them with its
// modal dialogs; the command line from its options.
class RunQuestions {
public:
    RunQuestions() = default;
    virtual ~RunQuestions() = default;
    RunQuestions(const RunQuestions&) = delete;
    RunQuestions& operator=(const RunQuestions&) = delete;

    // The table-of-contents page the main links go to, as typed: the window asks it with
    // kTocPrompt, the title kPromptTitle and "0" to start from. "" when cancelled. Asked again
    // after each answer the run refuses (tocPageAnswer), with the reason shown by message first.
    virtual std::string tocPage() = 0;
    // The caption of the main links, as typed: asked with kLinkTextPrompt, the title kPromptTitle
    // and kDefaultLinkText to start from. "" when cancelled.
    virtual std::string linkText() = 0;
    // Whether the run goes on despite warning, a sentence about a promise of the document that
    // the new fields would break or that hides them: the window asks it as a Yes/No question
    // (warningQuestion), the command line says it and goes on. Asked once per warning, before
    // any field is added; false stops the run with nothing changed.
    virtual bool proceedDespite(const std::string& warning) = 0;
    // A message box with a single OK button.
    virtual void message(const std::string& text) = 0;
};

} // namespace batch
