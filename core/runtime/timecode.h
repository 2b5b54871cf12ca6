// Timecode text and frame numbers, shared by the batch mode, the metadata
// planning and the interface.
#pragma once

#include <cstdint>
#include <string>

// "HH:MM:SS:FF" (any one separator character) to a frame number; missing
// fields count as 0. Drop-frame counting applies at 30 and 60 only.
uint32_t tc_from_str(const std::string& text, uint32_t rate, int drop);
std::string tc_to_str(uint32_t frame, uint32_t rate, int drop);

// The strict form a user types: two digits each for hours (below 24),
// minutes and seconds (below 60) and frames (below the rate; three digits
// above 100 frames per second), separated by ':' with ';' allowed before
// the frames. With drop-frame counting (rates 30 and 60 only) the labels
// that the count skips are refused. On success *frame holds the frame
// number; otherwise *reason says what is wrong.
bool tc_parse_strict(const std::string& text, uint32_t rate, int drop, uint32_t* frame, std::string* reason);
// The syntax and the ranges that do not depend on the rate.
bool tc_syntax_ok(const std::string& text, std::string* reason);
