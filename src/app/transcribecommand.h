#pragma once

// `kestova --transcribe FILE [--materials FOLDER] [--engine pocketsphinx|MODEL]`: runs a sound
// file through the live recogniser and prints one final utterance per line as
// "START_SECONDS<TAB>TEXT". Needs no display. Returns normally when the option is absent;
// otherwise exits the process (status 0, or 1 after a message on standard error).
namespace TranscribeCommand {

void runIfRequested(int argc, char **argv);

} // namespace TranscribeCommand
