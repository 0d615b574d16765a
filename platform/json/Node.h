#pragma once
// The tree behind a Value; private to the JSON layer.

#include "platform/json/Json.h"

#include <string>
#include <vector>

namespace sabrel::json::detail {

struct Node {
    Value::Kind kind = Value::Kind::Null;
    std::string text;               // String: its characters as UTF-8; Number: the number as written
    std::vector<std::string> names; // Object: member names (UTF-8), one per item
    std::vector<Node> items;        // Array elements, or Object member values
};

struct Tree {
    Node root;
    bool nullForUnknown = true; // false only for the empty document
};

// Appends the JSON text of `node` in the given layout.
void write(std::string& out, const Node& node, Layout layout);

} // namespace sabrel::json::detail
