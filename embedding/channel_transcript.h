// Channel transcript: an optional readable record of every message a plugin
// compiled into the host receives and of every reply it sends, one line
// each on standard output ("[host] <- <channel> <value>" for a message,
// "[host] -> <channel> <value>" for its reply).
//
// Off unless the application installs a renderer, which turns a message's
// bytes into text (it knows the codecs in use). Messages pass through
// unchanged either way. Install the renderer before plugins are registered,
// on the window thread; lines may then be written from any thread that
// answers a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "messaging/binary_messenger.h"

namespace vireo {

using MessageRenderer =
    std::function<std::string(const std::uint8_t* bytes, std::size_t size)>;

// Whether the environment variable VIREO_TRANSCRIPT asks for transcripts
// (set, not empty and not "0").
bool TranscriptRequested();

// Installs `renderer` for messengers made from now on; empty turns the
// transcript off for them.
void SetTranscriptRenderer(MessageRenderer renderer);

// `messenger` itself, or a messenger that writes the transcript around it
// when a renderer is installed.
std::unique_ptr<BinaryMessenger> WithTranscript(
    std::unique_ptr<BinaryMessenger> messenger);

}  // namespace vireo
