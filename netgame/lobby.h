// The text chat lobby client: one TCP connection carrying tab-separated text
// lines. A receive thread queues what arrives; a worker thread sends queued
// commands, asks for the current room's users about once a minute, and reads
// the replies into user lists, chat lines and reply slots. The game never
// starts it. The protocol is plain text: "/login" carries the password in
// clear, so it belongs on a trusted network only; the password is never logged.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winsock.h"

constexpr int32_t LOBBY_DEFAULT_PORT = 1111;
constexpr int LOBBY_RECEIVE_SIZE = 16384;
constexpr int LOBBY_MAX_WORDS = 100;
constexpr int LOBBY_CHAT_LISTS = 96;
constexpr int LOBBY_REPLY_CODES = 64;
constexpr size_t LOBBY_NAME_SIZE = 512;
constexpr size_t LOBBY_CHAT_FIELD_SIZE = 256;
constexpr int32_t LOBBY_WHO_COUNTDOWN = 6000;
constexpr int32_t LOBBY_REPLY_OK_CMD = 28;

struct LobbyUserList {
    int32_t id = 0;
    std::string name;   // at most LOBBY_NAME_SIZE - 1 characters
    int32_t value = 0;
    std::vector<std::string> members;
};

struct LobbyChatLine {
    int32_t red = 255, green = 255, blue = 255;
    std::string sender;   // at most 255 characters
    std::string text;     // at most 255 characters
};

struct LobbyReplySlot {
    uint8_t flag = 0;
    std::string text;
};

struct Lobby {
    int32_t port = LOBBY_DEFAULT_PORT;
    SOCKET socket = INVALID_SOCKET;
    char receive_buffer[LOBBY_RECEIVE_SIZE + 1] = {};

    std::mutex received_lock;
    std::deque<std::string> received;
    std::mutex command_lock;
    std::deque<std::string> commands;
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> receive_ended{0};

    // The lists, lines, slots and words: the worker writes them, readers take
    // data_lock.
    std::mutex data_lock;
    std::deque<LobbyUserList> user_lists;   // a deque: adding a list never moves the others
    int32_t next_list_id = 0;
    std::vector<LobbyChatLine> chat_lines[LOBBY_CHAT_LISTS];
    LobbyReplySlot replies[LOBBY_REPLY_CODES];
    std::vector<std::string> words;
    std::string current_room;
    int32_t who_countdown = 0;
};

// The one lobby of the program, reset at start-up by lobby_client_init.
extern Lobby lobby_client;
void lobby_client_init();

void lobby_reset(Lobby *lobby);
// Connects to the lobby server; false when it cannot be reached.
bool lobby_connect(Lobby *lobby, uint32_t address_host_order);
void lobby_close(Lobby *lobby);

// Appends a copy of the text to the command queue.
void lobby_queue_command(Lobby *lobby, const char *text, size_t length);
// Builds "command\tfield\tfield...", with a newline when asked, and queues it.
// A field holding a tab, CR or LF would smuggle in another command: the
// command is refused (false) and nothing is queued. A "/join" makes its room
// the current one.
bool lobby_send_command(Lobby *lobby, const char *command, std::initializer_list<const char *> fields, bool newline);

DWORD lobby_receive_thread(Lobby *lobby);
DWORD lobby_worker_thread(Lobby *lobby);
// One pass of the worker: send the head command, count down to the user
// query, read one received text. The thread runs it every 10 ms.
void lobby_worker_step(Lobby *lobby);
// Reads one reply text into the slots, lists and chat lines.
void lobby_process_reply(Lobby *lobby, const char *text);

LobbyUserList *lobby_userlist_add(Lobby *lobby, const char *name);
LobbyUserList *lobby_userlist_find(Lobby *lobby, const char *name);
void lobby_userlist_remove_name(LobbyUserList *list, const char *name);
void lobby_userlist_put_name(const char *name, LobbyUserList *list);
void lobby_userlist_put_name_by_list(Lobby *lobby, const char *member, const char *list_name);
void lobby_userlist_set_value(Lobby *lobby, const char *list_name, int32_t value);
void lobby_add_chat_line(LobbyUserList *list, Lobby *lobby, const char *sender, int32_t red, int32_t green, int32_t blue,
                         const char *text);

void lobby_split_words(Lobby *lobby, const char *text);
int32_t lobby_reply_code(const Lobby *lobby);
bool lobby_is_reply_keyword(const char *text);
void lobby_parse_colour(const char *six, int32_t *red, int32_t *green, int32_t *blue);
int32_t lobby_hex_digit(char c);
