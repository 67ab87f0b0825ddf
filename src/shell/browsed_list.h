// The list being browsed: the one interface through which the document moves
// over whichever list is active, the folder list (folder mode) or the
// engine's database item order (database mode). Each implementation holds a
// pointer to the list it browses and owns nothing; the document owns one of
// each and holds the active one. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/picture_cache.h"

namespace lorvex {

class FolderList;
class db_engine;

class BrowsedList {
  public:
    virtual ~BrowsedList() = default;

    // Number of entries, and of entries in the sorted view.
    virtual int count() const = 0;
    virtual int sorted_count() const = 0;
    virtual int current() const = 0;
    // 0, or -1 for a position beyond the list (the caller refuses negative
    // ones). The database order also announces the item with MSG_ITEM_INFO.
    [[nodiscard]] virtual int set_current(int position) = 0;
    // 0 when the move was made (or was a no-op at the end), -1 when it
    // cannot be made at all.
    [[nodiscard]] virtual int next() = 0;
    [[nodiscard]] virtual int previous() = 0;
    virtual void first() = 0;
    virtual void last() = 0;
    // Each re-sorts and leads to a MSG_LIST_READY.
    virtual void set_key(int32_t key) = 0;
    virtual void set_direction(bool forward) = 0;
    // Names the picture at position for the preloader: a full path of at
    // most 259 characters, or a database slot and item id. false when the
    // position maps to nothing or its path does not fit.
    virtual bool picture_at(int position, PictureRef* ref) const = 0;
    // The name the status bar shows for position; empty when there is none.
    virtual std::string status_name(int position) const = 0;

    // Queries only one kind of list answers; the other answers -1.
    // Folder list: 260-byte fields, size at least 260.
    [[nodiscard]] virtual int folder_path(char* buffer, size_t size) const;
    [[nodiscard]] virtual int name_at(int position, char* buffer, size_t size) const;
    // Folder list: folder, "/", the name as the file system gives it.
    [[nodiscard]] virtual int file_path_at(int position, std::string* path) const;
    // Database order: the slot and item id at position.
    [[nodiscard]] virtual int item_at(int position, int32_t* db_slot, int32_t* item_id) const;
};

class FolderBrowsedList final : public BrowsedList {
  public:
    explicit FolderBrowsedList(FolderList* list) : list_(list) {}

    int count() const override;
    int sorted_count() const override;
    int current() const override;
    int set_current(int position) override;
    int next() override;
    int previous() override;
    void first() override;
    void last() override;
    void set_key(int32_t key) override;
    void set_direction(bool forward) override;
    bool picture_at(int position, PictureRef* ref) const override;
    std::string status_name(int position) const override;
    int folder_path(char* buffer, size_t size) const override;
    int name_at(int position, char* buffer, size_t size) const override;
    int file_path_at(int position, std::string* path) const override;

  private:
    FolderList* list_;
};

class DatabaseBrowsedList final : public BrowsedList {
  public:
    explicit DatabaseBrowsedList(db_engine* engine) : engine_(engine) {}

    int count() const override;
    int sorted_count() const override;
    int current() const override;
    int set_current(int position) override;
    int next() override;
    int previous() override;
    void first() override;
    void last() override;
    void set_key(int32_t key) override;
    void set_direction(bool forward) override;
    bool picture_at(int position, PictureRef* ref) const override;
    std::string status_name(int position) const override;
    int item_at(int position, int32_t* db_slot, int32_t* item_id) const override;

  private:
    db_engine* engine_;
};

}  // namespace lorvex
