#pragma once
// A store held between saves as the saved texts of its entries (the elements below its root),
// for a program that keeps a long store in memory and changes a few entries at a time: an
// entry costs about its text, no document nodes, and a save writes the texts as they are.
// Saved, it gives byte for byte what GuidexXmlSaveDoc gives for a TinyXML document of the
// same content, loaded by GuidexXmlLoadDoc and changed the same way.
//
// Entries have slots: those of a loaded file in file order, each appended one after them. A
// slot keeps its number while the store lives; a removed entry leaves its slot empty.
//
// Threads: none of its own; one owner at a time.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tinyxml.h>

#include "sync/XmlStore.h"

class GuidexXmlKeptStore {
public:
    // rootName: the root of a new store; the usual shape of a file (a root of that name holding
    // elements named entryName and blanks) is read without a document.
    GuidexXmlKeptStore(std::string rootName, std::string entryName);
    ~GuidexXmlKeptStore();
    GuidexXmlKeptStore(const GuidexXmlKeptStore&) = delete;
    GuidexXmlKeptStore& operator=(const GuidexXmlKeptStore&) = delete;

    // Loads the file by the rules of GuidexXmlLoadDoc; the store is emptied first.
    GuidexLoadResult Load(const std::string& path);
    // Nothing at all, not even a root.
    void Clear();
    bool HasRoot() const;
    // Gives a store without a root element an empty one, after what it holds.
    void AddRoot();

    // The root's attributes in order, and one set as TiXmlElement::SetAttribute sets it.
    void RootAttributes(const std::function<void(std::string_view name, std::string_view value)>& each) const;
    void SetRootAttribute(std::string_view name, std::string_view value);

    size_t Slots() const;
    bool Live(size_t slot) const;
    // The entry's element name and attributes in order, values as read (references decoded).
    // Nothing for an empty slot.
    void Attributes(size_t slot,
                    const std::function<void(std::string_view name, std::string_view value)>& each) const;
    // Appends the element (attributes and content) as the last entry; its slot. The store
    // must have a root.
    size_t Append(const TiXmlElement& element);
    void Remove(size_t slot);
    // Sets an attribute as TiXmlElement::SetAttribute does: in its place, else after the others.
    void SetAttribute(size_t slot, std::string_view name, std::string_view value);

    // About the length of the saved text.
    size_t Bytes() const;
    // The text a save writes; GuidexXmlSaveText puts it in place.
    GuidexXmlDocText Text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
