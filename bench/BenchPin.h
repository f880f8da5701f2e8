#pragma once

// The user PIN of the benchmark's throw-away card. The scripted prompt of the
// benchmark's plug-in answers with it, so no one types and nothing waits.
constexpr const char* kBenchPin = "2580";
