// Paths below one directory, kept as a tree of names: each node holds one name, its parent and
// a value. A path costs what its own names cost, never its whole text again for each of its
// directories, so a member thousands of directories deep stays small.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

template <typename Value>
class NameTree {
 public:
  using Node = uint32_t;
  static constexpr Node kRoot = 0;  // the directory itself

  NameTree() { nodes_.push_back({kRoot, {}, Value{}}); }

  // The node of name below parent, added with a default value when missing.
  Node child(Node parent, std::string_view name) {
    auto found = children_.find(Key{parent, name});
    if (found != children_.end()) return found->second;
    Node node = static_cast<Node>(nodes_.size());
    // A deque never moves its elements, so the key may view the stored name.
    nodes_.push_back({parent, std::string(name), Value{}});
    children_.emplace(Key{parent, nodes_.back().name}, node);
    return node;
  }

  Value& operator[](Node node) { return nodes_[node].value; }
  size_t size() const { return nodes_.size(); }

  // The names from below the root down to node.
  std::vector<std::string> path(Node node) const {
    std::vector<std::string> names;
    for (; node != kRoot; node = nodes_[node].parent) names.push_back(nodes_[node].name);
    return {names.rbegin(), names.rend()};
  }

 private:
  struct Entry {
    Node parent;
    std::string name;
    Value value;
  };
  struct Key {
    Node parent;
    std::string_view name;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.name) * 31 + key.parent;
    }
  };
  std::deque<Entry> nodes_;
  std::unordered_map<Key, Node, KeyHash> children_;
};
