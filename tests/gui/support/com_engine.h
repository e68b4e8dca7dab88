// An engine stand-in for the COM commands and the apply step: it holds COM ports, answers the COM
// map from them, creates and deletes them, says which are open and which exist, and refuses or
// stays silent where the test says. Its requests read "create 7", "delete 5", "status 5",
// "exists 5".
#pragma once

#include "fake_channel.h"

#include "com_set.h"
#include "gui_codes.h"
#include "gui_payloads.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zgui::fakes {

struct ComEngine {
    std::set<int> ports;
    std::set<int> refuse_create;
    std::set<int> refuse_delete;
    std::map<int, uint32_t> open; // status answers by COM number (0 when not named)
    std::set<int> silent;         // status and existence queries of these go unanswered
    std::set<int> refuse_query;   // status and existence queries of these are refused
    FakeChannel channel;

    explicit ComEngine(std::set<int> held = {}) : ports(std::move(held))
    {
        channel.script = [this](const SentFrame& f) {
            if (IsPortQuery(f.code) && silent.count(Com(f)))
                return std::vector<ReplyFrame> {};
            return std::vector<ReplyFrame> { ReplyTo(f.code, Answer(f)) };
        };
    }

    static bool IsPortQuery(int code)
    {
        return code == guiwire::GUI_REQ_COM_STATUS_QUERY || code == guiwire::GUI_REQ_COM_EXIST_QUERY;
    }
    static int Com(const SentFrame& f) { return f.payload.size() >= 2 ? f.payload[0] | f.payload[1] << 8 : -1; }

    Bytes Answer(const SentFrame& f)
    {
        using namespace guiwire;
        if (f.code == GUI_REQ_COM_MAP_QUERY) {
            com::ComSet set;
            for (int n : ports)
                set.add(n);
            return reply_com_map(STATUS_OK, set);
        }
        if (IsPortQuery(f.code)) {
            if (refuse_query.count(Com(f)))
                return { STATUS_FAIL };
            if (f.code == GUI_REQ_COM_STATUS_QUERY)
                return reply_u32(STATUS_OK, open.count(Com(f)) ? open.at(Com(f)) : 0);
            return reply_u32(STATUS_OK, ports.count(Com(f)) ? 1 : 0);
        }
        if (f.code == GUI_REQ_COM_CREATE) {
            ComCreateRequest request;
            if (!decode_com_create(f.payload.data(), f.payload.size(), &request) || refuse_create.count(request.com))
                return { STATUS_FAIL };
            ports.insert(request.com);
        } else if (f.code == GUI_REQ_COM_DELETE) {
            uint16_t com = 0;
            if (!decode_com_number(f.payload.data(), f.payload.size(), &com) || refuse_delete.count(com))
                return { STATUS_FAIL };
            ports.erase(com);
        } else {
            return { STATUS_FAIL }; // a rebuild, or anything else that must not be sent
        }
        return { STATUS_OK };
    }

    // Every request but the COM map queries, in order.
    std::vector<std::string> Requests() const
    {
        using namespace guiwire;
        std::vector<std::string> out;
        for (const SentFrame& f : channel.sent()) {
            const std::string com = std::to_string(Com(f));
            switch (f.code) {
            case GUI_REQ_COM_MAP_QUERY: break;
            case GUI_REQ_COM_CREATE: out.push_back("create " + com); break;
            case GUI_REQ_COM_DELETE: out.push_back("delete " + com); break;
            case GUI_REQ_COM_STATUS_QUERY: out.push_back("status " + com); break;
            case GUI_REQ_COM_EXIST_QUERY: out.push_back("exists " + com); break;
            default: out.push_back("code " + std::to_string(f.code));
            }
        }
        return out;
    }
};

} // namespace zgui::fakes
