// A first look at a JSON text before a tree is built from it (for config/ and reference/). The library's
// parser reads the text event by event, building nothing and without recursion; this keeps what a
// tree cannot tell, the line of every key, and stops at the first fault that a tree would hide or
// choke on:
// - a text that is not JSON: the library's reason and the line where it stopped;
// - nesting deeper than asked: printing or freeing a deep tree recurses, and a few kilobytes of
//   brackets exhaust a thread's stack;
// - a key given twice in one object: the tree would keep one of the two without a word;
// - a number too large for a double: the library refuses it differently from every other fault.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The keys from the top object down to a member: {"sensor", "code"}. Arrays add no step.
using JsonKeyPath = std::vector<std::string>;

struct JsonOutline {
    enum class Fault { None, NotJson, TooDeep, KeyTwice, NumberTooLarge };

    Fault fault = Fault::None;
    int line = 0;                         // where the fault is (1-based)
    int firstLine = 0;                    // KeyTwice: where the key was given first
    JsonKeyPath path;                     // KeyTwice: the key; NumberTooLarge: the member that holds the number
    std::string text;                     // NotJson: the library's reason; NumberTooLarge: the number as written
    std::map<JsonKeyPath, int> keyLines;  // the line of every key read (the first, if a path repeats)
};

JsonOutline OutlineJson(std::string_view text, int maxDepth);
