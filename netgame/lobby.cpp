/*
 * Runs a text chat connection with two threads and turns the replies into user lists, chat lines
 * and reply slots. Received text passes from lobby_receive_thread through the received queue to
 * lobby_worker_step, then to lobby_process_reply, which splits it into words and walks them
 * keyword by keyword. Commands go the other way, from lobby_send_command through the command queue
 * to the worker. Each queue has its own lock and data_lock guards the parsed results; no function
 * here holds two of these at once, which rules out a deadlock between them. lobby_connect must
 * succeed before the threads start, because both use the socket.
 */
#include "netgame/lobby.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

// The position is the reply code and the index into Lobby::replies, so entries must keep their
// order: OK_CMD has to stay at 28 to match LOBBY_REPLY_OK_CMD. Null entries are codes without a
// keyword, and 0 means that none matched.
const char *const kReplyKeywords[LOBBY_REPLY_CODES] = {
    nullptr,           "OK_ACCOUNT",     "KO_ACCOUNT",    "OK_LOGIN",        "KO_LOGIN",
    "OK_LOGOUT",       "KO_LOGOUT",      "OK_ROOM_IN",    "KO_ROOM_IN",      "OK_ROOM_OUT",
    "KO_ROOM_OUT",     "OK_ROOMS",       "KO_ROOMS",      "OK_MSG",          "KO_MSG",
    "OK_TIME",         "OK_PRI_MSG",     "KO_PRI_MSG",    "OK_PARTY_NEW",    "KO_PARTY_NEW",
    "OK_PARTY_DEL",    "KO_PARTY_DELETE", "OK_PARTY_JOIN", "KO_PARTY_JOIN",  "BEGIN_PARTY",
    "ROO",             "PLA",            "LOGOUT",        "OK_CMD",          "PAR_DEL",
    "ELO",             "MSG",            "OK_IGNORED",    "KO_IGNORED",      "OK_UNIGNORED",
    "KO_UNIGNORED",    "OK_ADD_FRIEND",  "KO_ADD_FRIEND", "OK_DEL_FRIEND",   "KO_DEL_FRIEND",
    "FRI",             "OK_COLOR",       "KO_COLOR",      "OK_WHOIS",        "KO_WHOIS",
    "OK_BAN",          "KO_BAN",         "OK_UNBAN",      "KO_UNBAN",        "OK_KICK",
    "KO_KICK",         nullptr,          nullptr,         "OK_WHO",          "KO_WHO",
    "OK_AWAY",         "KO_AWAY",        "OK_USERS",      "KO_USERS",        "PAR",
    "OK_JOIN",         "KO_JOIN",        "MSG_PRI",       "PARTY_EXPIRED",
};

// The cap counts characters without a terminator. Names are cut the same way when stored and when
// searched for, so an overlong name still finds its own entry; two names that share their first
// 511 characters count as one.
std::string cut(const char *text, size_t cap)
{
    size_t n = std::strlen(text);
    return std::string(text, n < cap ? n : cap);
}

bool has_line_break_or_tab(const char *field)
{
    return std::strpbrk(field, "\t\r\n") != nullptr;
}

void process_words(Lobby *lobby);

} // namespace

Lobby lobby_client;

void lobby_client_init() { lobby_reset(&lobby_client); }

// Puts back the port, the flags and the words only. The socket, queues, lists, chat lines and
// current room keep what they hold.
void lobby_reset(Lobby *lobby)
{
    lobby->port = LOBBY_DEFAULT_PORT;
    lobby->stop = 0;
    lobby->receive_ended = 0;
    std::lock_guard<std::mutex> g(lobby->data_lock);
    lobby->words.clear();
}

bool lobby_connect(Lobby *lobby, uint32_t address_host_order)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(lobby->port));
    a.sin_addr.s_addr = htonl(address_host_order);
    if (connect(s, reinterpret_cast<const SOCKADDR *>(&a), sizeof a) != 0) {
        log_message("lobby", "cannot reach the lobby server on port %d (error %d)", lobby->port, WSAGetLastError());
        closesocket(s);
        return false;
    }
    // Stored only after connect succeeds, so a failed attempt leaves the earlier socket value
    // unchanged.
    lobby->socket = s;
    return true;
}

void lobby_close(Lobby *lobby)
{
    if (lobby->socket != INVALID_SOCKET)
        closesocket(lobby->socket);
    lobby->socket = INVALID_SOCKET;
}

void lobby_queue_command(Lobby *lobby, const char *text, size_t length)
{
    std::lock_guard<std::mutex> g(lobby->command_lock);
    lobby->commands.emplace_back(text, length);
}

bool lobby_send_command(Lobby *lobby, const char *command, std::initializer_list<const char *> fields, bool newline)
{
    // For "/join" with the field "main" and a newline, the line becomes "/join", a tab, "main" and
    // a line feed. The fields are checked while it is built, so a refusal comes before the room or
    // the queue is touched.
    std::string line = command;
    for (const char *field : fields) {
        if (has_line_break_or_tab(field)) {
            log_message("lobby", "refused the command %s: a field holds a tab or a line break", command);
            return false;
        }
        line += '\t';
        line += field;
    }
    if (newline)
        line += '\n';
    // The room changes as soon as the command is queued, without waiting for the server's answer.
    // From then on the user query and private messages use it.
    if (std::strcmp(command, "/join") == 0 && fields.size() > 0) {
        std::lock_guard<std::mutex> g(lobby->data_lock);
        lobby->current_room = cut(*fields.begin(), LOBBY_NAME_SIZE - 1);
    }
    lobby_queue_command(lobby, line.data(), line.size());
    return true;
}

DWORD lobby_receive_thread(Lobby *lobby)
{
    while (!lobby->stop) {
        Sleep(1);
        // The call blocks until data comes or the connection ends, so the stop flag alone does not
        // wake the thread. Setting stop before closing the socket also keeps the resulting error
        // from being logged as a lost connection.
        int n = recv(lobby->socket, lobby->receive_buffer, LOBBY_RECEIVE_SIZE, 0);
        if (n <= 0) {
            // A closed or failed connection ends the thread; nothing is written.
            if (n < 0 && !lobby->stop)
                log_message("lobby", "receive failed (error %d); the lobby connection is lost", WSAGetLastError());
            break;
        }
        // The buffer is one byte longer than LOBBY_RECEIVE_SIZE, so a full read of 16384 bytes
        // still has room for this terminator.
        lobby->receive_buffer[n] = 0;
        std::lock_guard<std::mutex> g(lobby->received_lock);
        lobby->received.emplace_back(lobby->receive_buffer, static_cast<size_t>(n));
    }
    // Set on both ways out of the loop, a requested stop and an ended connection.
    lobby->receive_ended = 1;
    return 0;
}

void lobby_worker_step(Lobby *lobby)
{
    {
        // This block must close before the user query below: lobby_send_command takes command_lock
        // again, and a std::mutex cannot be locked twice by the same thread.
        std::lock_guard<std::mutex> g(lobby->command_lock);
        if (!lobby->commands.empty()) {
            const std::string &head = lobby->commands.front();
            if (winsock_send_whole(lobby->socket, head.data(), static_cast<int>(head.size()), 1000) ==
                static_cast<int>(head.size()))
                lobby->commands.pop_front();
        }
    }
    // The count starts at 0, so the first pass asks at once. It then takes 6000 passes to count
    // down, about 60 seconds at 10 ms each, and the pass after that asks again. Only the worker
    // touches the count, so it needs no lock.
    if (lobby->who_countdown < 1) {
        lobby->who_countdown = LOBBY_WHO_COUNTDOWN;
        std::string room;
        {
            std::lock_guard<std::mutex> g(lobby->data_lock);
            // A copy, because another thread may change current_room through "/join" while the
            // command is being built from the pointer.
            room = lobby->current_room;
        }
        lobby_send_command(lobby, "/who", {room.c_str()}, true);
    } else {
        lobby->who_countdown--;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> g(lobby->received_lock);
        if (lobby->received.empty())
            return;
        // Moved out so that received_lock is free during parsing and the receive thread can go on
        // queueing. One text is handled per pass.
        text = std::move(lobby->received.front());
        lobby->received.pop_front();
    }
    lobby_process_reply(lobby, text.c_str());
}

DWORD lobby_worker_thread(Lobby *lobby)
{
    while (!lobby->stop) {
        Sleep(10);
        lobby_worker_step(lobby);
    }
    return 0;
}

void lobby_process_reply(Lobby *lobby, const char *text)
{
    // Held for the whole reply, since the functions called below change shared data without
    // locking. None of them may take data_lock themselves, so a "/join" must not be sent from
    // here.
    std::lock_guard<std::mutex> g(lobby->data_lock);
    lobby_split_words(lobby, text);
    // Only the first word chooses the slot, although process_words goes on to handle keywords
    // further along. Text with an unknown first word lands in slot 0. An OK_CMD reply leaves the
    // slots alone, but its words are still processed.
    int32_t code = lobby_reply_code(lobby);
    if (code != LOBBY_REPLY_OK_CMD) {
        lobby->replies[code].flag = 1;
        lobby->replies[code].text = text;
    }
    process_words(lobby);
}

// Does not look for an existing list of that name; find_or_add does so first. The id is also the
// index into chat_lines, so ids are given out in order from 0 and not reused.
LobbyUserList *lobby_userlist_add(Lobby *lobby, const char *name)
{
    LobbyUserList list;
    list.id = lobby->next_list_id++;
    list.name = cut(name, LOBBY_NAME_SIZE - 1);
    lobby->user_lists.push_back(std::move(list));
    return &lobby->user_lists.back();
}

LobbyUserList *lobby_userlist_find(Lobby *lobby, const char *name)
{
    std::string key = cut(name, LOBBY_NAME_SIZE - 1);
    for (LobbyUserList &list : lobby->user_lists)
        if (list.name == key)
            return &list;
    return nullptr;
}

void lobby_userlist_remove_name(LobbyUserList *list, const char *name)
{
    std::string key = cut(name, LOBBY_NAME_SIZE - 1);
    // Stops at the first match, which is enough as long as members are added through
    // lobby_userlist_put_name, where a name is kept once.
    for (size_t i = 0; i < list->members.size(); i++)
        if (list->members[i] == key) {
            list->members.erase(list->members.begin() + static_cast<long>(i));
            return;
        }
}

void lobby_userlist_put_name(const char *name, LobbyUserList *list)
{
    // Removing first prevents duplicates when the server repeats a name; a member already present
    // moves to the end.
    lobby_userlist_remove_name(list, name);
    list->members.push_back(cut(name, LOBBY_NAME_SIZE - 1));
}

namespace {

LobbyUserList *find_or_add(Lobby *lobby, const char *name)
{
    LobbyUserList *list = lobby_userlist_find(lobby, name);
    return list ? list : lobby_userlist_add(lobby, name);
}

} // namespace

void lobby_userlist_put_name_by_list(Lobby *lobby, const char *member, const char *list_name)
{
    lobby_userlist_put_name(member, find_or_add(lobby, list_name));
}

void lobby_userlist_set_value(Lobby *lobby, const char *list_name, int32_t value)
{
    find_or_add(lobby, list_name)->value = value;
}

void lobby_add_chat_line(LobbyUserList *list, Lobby *lobby, const char *sender, int32_t red, int32_t green, int32_t blue,
                         const char *text)
{
    // Lists are not limited in number but chat_lines has 96 entries. A list with id 96 or higher
    // still keeps its members and value, while its chat lines are dropped.
    if (!list || list->id < 0 || list->id >= LOBBY_CHAT_LISTS)
        return;
    LobbyChatLine line;
    line.red = red, line.green = green, line.blue = blue;
    line.sender = cut(sender, LOBBY_CHAT_FIELD_SIZE - 1);
    line.text = cut(text, LOBBY_CHAT_FIELD_SIZE - 1);
    lobby->chat_lines[list->id].push_back(std::move(line));
}

void lobby_split_words(Lobby *lobby, const char *text)
{
    lobby->words.clear();
    const char *p = text;
    // Runs of separators are skipped together, so no empty word is stored. Words beyond the
    // hundredth are dropped.
    while (*p && lobby->words.size() < static_cast<size_t>(LOBBY_MAX_WORDS)) {
        size_t skip = std::strspn(p, "\t\n ");
        p += skip;
        size_t n = std::strcspn(p, "\t\n ");
        if (n == 0)
            break;
        // The stored word is cut to 511 characters, but p moves past the full length, so the tail
        // does not turn up as another word.
        lobby->words.emplace_back(p, n < LOBBY_NAME_SIZE - 1 ? n : LOBBY_NAME_SIZE - 1);
        p += n;
    }
}

int32_t lobby_reply_code(const Lobby *lobby)
{
    if (lobby->words.empty())
        return 0;
    for (int32_t code = 1; code < LOBBY_REPLY_CODES; code++)
        if (kReplyKeywords[code] && lobby->words[0] == kReplyKeywords[code])
            return code;
    return 0;
}

bool lobby_is_reply_keyword(const char *text)
{
    // These words end a member list or a chat text in process_words. The set is much smaller than
    // kReplyKeywords: a word such as OK_MSG inside a chat text stays part of it. A new branch in
    // process_words needs its keyword here too, or the text before it would swallow it.
    static const char *const keywords[] = {"MSG_PRI", "PAR_DEL", "LOGOUT", "OK_LOGIN", "BEGIN_PARTY", "OK_WHO",
                                           "ROO",     "MSG",     "PLA",    "PAR",      "ELO",         "FRI"};
    for (const char *k : keywords)
        if (std::strcmp(text, k) == 0)
            return true;
    return false;
}

int32_t lobby_hex_digit(char c)
{
    // '0' needs no test of its own, because it falls through to the final return along with
    // characters that are not recognised.
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

void lobby_parse_colour(const char *six, int32_t *red, int32_t *green, int32_t *blue)
{
    // Each pair of digits makes one channel: "ff8000" gives 255, 128 and 0. The short word "f"
    // gives 15 * 16 + 0 = 240, then 0 and 0.
    int32_t *out[3] = {red, green, blue};
    bool ended = false;
    for (int i = 0; i < 3; i++) {
        int32_t value = 0;
        for (int j = 0; j < 2; j++) {
            char c = ended ? 0 : six[2 * i + j];
            if (c == 0)
                ended = true;   // a short word reads as zeros, never past its end
            value = value * 16 + lobby_hex_digit(c);
        }
        *out[i] = value;
    }
}

namespace {

// The words from i up to the next reply keyword, joined with spaces.
std::string join_free_text(const std::vector<std::string> &words, size_t *i)
{
    // The index is left on the keyword that ended the text, or at the end of the words, so the
    // caller's walk resumes there. Spacing is not preserved: several spaces in the message come
    // out as one.
    std::string text;
    while (*i < words.size() && !lobby_is_reply_keyword(words[*i].c_str())) {
        if (!text.empty())
            text += ' ';
        text += words[*i];
        ++*i;
    }
    return text;
}

void add_line_to(Lobby *lobby, const std::string &list_name, const char *sender, const char *colour,
                 const std::string &text)
{
    // White is used when a line carries no colour, as with the party and rating notices.
    int32_t r = 255, g = 255, b = 255;
    if (colour)
        lobby_parse_colour(colour, &r, &g, &b);
    lobby_add_chat_line(find_or_add(lobby, list_name.c_str()), lobby, sender, r, g, b, text.c_str());
}

void process_words(Lobby *lobby)
{
    const std::vector<std::string> &w = lobby->words;
    size_t n = w.size();
    size_t i = 0;
    // With 4 words and i at 0, has(3) is 3 < 4 and true, so w[i + 3] exists. A keyword with too
    // few words after it fails its test and reaches the last branch.
    auto has = [&](size_t count) { return i + count < n; };   // count words after the keyword
    while (i < n) {
        const std::string &k = w[i];
        if (k == "OK_WHO" && has(1)) {
            const std::string list = w[i + 1];
            i += 2;
            while (i < n && !lobby_is_reply_keyword(w[i].c_str()))
                lobby_userlist_put_name_by_list(lobby, w[i++].c_str(), list.c_str());
        } else if (k == "PLA" && has(2)) {
            // The list name comes before the member in the reply, the reverse of the parameter
            // order.
            lobby_userlist_put_name_by_list(lobby, w[i + 2].c_str(), w[i + 1].c_str());
            i += 3;
        } else if (k == "LOGOUT" && has(2)) {
            // Looks up without adding, so a logout from an unknown list does not create one.
            if (LobbyUserList *list = lobby_userlist_find(lobby, w[i + 1].c_str()))
                lobby_userlist_remove_name(list, w[i + 2].c_str());
            i += 3;
        } else if (k == "FRI" && has(2)) {
            LobbyUserList *friends = find_or_add(lobby, "friends");
            // Here the member comes first and the flag second; 1 adds the friend and other values
            // remove it.
            if (std::atoi(w[i + 2].c_str()) == 1)
                lobby_userlist_put_name(w[i + 1].c_str(), friends);
            else
                lobby_userlist_remove_name(friends, w[i + 1].c_str());
            i += 3;
        } else if (k == "ROO" && has(2)) {
            lobby_userlist_set_value(lobby, w[i + 1].c_str(), std::atoi(w[i + 2].c_str()));
            i += 3;
        } else if (k == "MSG" && has(3)) {
            const std::string room = w[i + 1], sender = w[i + 2], colour = w[i + 3];
            // The index must be past the fixed words before join_free_text runs. For "MSG main
            // user1 ff0000 hello all PLA" the text is "hello all" and the walk goes on at PLA.
            i += 4;
            add_line_to(lobby, room, sender.c_str(), colour.c_str(), join_free_text(w, &i));
        } else if (k == "MSG_PRI" && has(2)) {
            const std::string sender = w[i + 1], colour = w[i + 2];
            i += 3;
            // This reply names no room, so the line goes to the current one. Reading current_room
            // directly relies on data_lock being held by lobby_process_reply.
            add_line_to(lobby, lobby->current_room, sender.c_str(), colour.c_str(), join_free_text(w, &i));
        } else if (k == "PAR" && has(2)) {
            add_line_to(lobby, w[i + 1], "", nullptr, "party " + w[i + 2]);
            i += 3;
        } else if ((k == "ELO" || k == "PAR_DEL" || k == "BEGIN_PARTY") && has(1)) {
            const char *label = k == "ELO" ? "rating " : k == "PAR_DEL" ? "party deleted " : "party begins ";
            add_line_to(lobby, lobby->current_room, "", nullptr, label + w[i + 1]);
            i += 2;
        } else {
            // Moves on by one word for unknown words, incomplete replies and keywords without a
            // branch such as OK_LOGIN, so the loop always advances.
            i++;
        }
    }
}

} // namespace
