/*
 * Decodes the server's messages into plain structs that tests can inspect. Raw socket bytes enter
 * through feed, which cuts them into frames and passes each to handle; handle switches on the type
 * letter and either updates the state itself or calls rotation, head or snake. The setup message
 * has to come first, because its version, sector size and motion constants decide how later
 * messages are read. Several forms share a letter and differ only in length, so the body length
 * picks the layout. Between messages, tick moves snakes and prey on using the last received speed,
 * direction and angles.
 */
#pragma once
// A small model of a client, written from the wire formats alone, that tests use to read what
// the server sends and to move snakes between messages the way a client does.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "framing.h"
#include "protocol.h"

namespace vormel::srv::test {

// A dead snake stays in the map with its last state, so a test can still look at it after the
// death.
struct MSnake {
  int id = 0;
  std::string nick;
  int skin = 0;
  double xx = 0, yy = 0, ang = 0, wang = 0, sp = 0, fam = 0;
  int dir = 0;
  std::vector<Pt> pts;  // live points only, tail first
  bool dead = false;
};

// sx and sy name the sector the food is filed under, which for a sector listing need not be the
// one its own x and y fall in. The 'w' message removes food by these two fields alone.
struct MFood {
  double x, y, sz;
  int cv;
  int sx, sy;
};

struct MPrey {
  int id, cv, dir;
  double xx, yy, sz, ang, wang, sp;
};

struct ClientModel {
  // Version 2 and 4-byte prefixes hold until a setup message says otherwise, and a setup without a
  // version byte leaves them as they are.
  int version = 2;
  int width = 4;
  bool playing = false;
  int grd = 0, mscps = 0, sector_size = 0;
  double spangdv = 0, nsp1 = 0, nsp2 = 0, nsp3 = 0, mamu = 0, mamu2 = 0, cst = 0;
  // -1 means no snake has been adopted yet; the first full snake message then sets it.
  int own = -1;
  std::map<int, MSnake> snakes;
  std::vector<MFood> foods;
  std::map<int, MPrey> preys;
  int rank = 0, snake_count = 0, own_pos = 0;
  std::vector<std::string> board_names;
  std::string record_name, record_msg;
  int record_sct = 0;
  std::vector<int> deaths;  // "v" codes
  int pongs = 0;
  int messages = 0;
  std::map<char, int> counts;
  FrameReader fr;

  void feed(const Bytes& bytes) {
    // The width is set again after each frame because a setup message can change it: the next
    // frame in the same chunk may already use 2-byte prefixes.
    fr.width = width;
    fr.max_frame = 1 << 20;
    fr.feed(bytes.data(), bytes.size(), [&](const uint8_t* p, size_t n) {
      handle(p, n);
      fr.width = width;
      return true;
    });
  }

  // A full turn is 16777215 (2^24 - 1), so the top value gives exactly kTau and 8388607 lands just
  // under half a turn.
  static double a24(uint32_t v) { return v * kTau / 16777215; }

  void handle(const uint8_t* p, size_t n) {
    // Two bytes of time value and one type letter are the least a message can have. The time is
    // skipped, and body counts what follows the letter, including any id.
    if (n < 3) return;
    Reader r{p, n, 2};
    char t = static_cast<char>(r.u8());
    size_t body = n - 3;
    ++messages;
    counts[t]++;
    switch (t) {
      case 'a': {
        grd = r.u24();
        mscps = r.u16();
        sector_size = r.u16();
        r.u16();
        spangdv = r.u8() / 10.0;
        nsp1 = r.u16() / 100.0;
        nsp2 = r.u16() / 100.0;
        nsp3 = r.u16() / 100.0;
        mamu = r.u16() / 1000.0;
        mamu2 = r.u16() / 1000.0;
        cst = r.u16() / 1000.0;
        // The version byte is the last and optional one. From 7 on, every later frame has a 2-byte
        // prefix, which feed picks up as soon as this call returns.
        if (r.left()) {
          version = r.u8();
          if (version >= 7) width = 2;
        }
        playing = true;
        break;
      }
      case 'e': case 'E': case '3': case '4': case '5': rotation(t, r, body); break;
      case 'h': {
        int id = r.u16();
        double f = r.u24() / 16777215.0;
        if (auto* s = find(id)) s->fam = f;
        break;
      }
      case 'r': {
        int id = r.u16();
        MSnake* s = find(id);
        if (!s) break;
        // The body is 5 bytes with a fam value and 2 without; the tail point goes in both cases.
        if (body >= 4) s->fam = r.u24() / 16777215.0;
        if (!s->pts.empty()) s->pts.erase(s->pts.begin());
        break;
      }
      case 'g': case 'G': case 'n': case 'N': head(t, r); break;
      case 's': snake(r, body); break;
      case 'F': {
        // The sector is worked out once, from the first 6-byte record, and given to all the
        // others. With sectors of 480, a first x of 1000 files the whole list under sx 2.
        // sector_size must be set before this division.
        bool first = true;
        int sx = 0, sy = 0;
        while (r.left() >= 6) {
          MFood f;
          f.cv = r.u8();
          f.x = r.u16();
          f.y = r.u16();
          f.sz = r.u8() / 5.0;
          if (first) {
            sx = static_cast<int>(f.x / sector_size);
            sy = static_cast<int>(f.y / sector_size);
            first = false;
          }
          f.sx = sx;
          f.sy = sy;
          foods.push_back(f);
        }
        break;
      }
      case 'b': case 'f': {
        MFood f;
        f.cv = r.u8();
        // Too short to hold a position, so nothing is added.
        if (body <= 4) break;
        f.x = r.u16();
        f.y = r.u16();
        f.sz = r.u8() / 5.0;
        f.sx = static_cast<int>(f.x / sector_size);
        f.sy = static_cast<int>(f.y / sector_size);
        foods.push_back(f);
        break;
      }
      case 'c': {
        double x = r.u16(), y = r.u16();
        // Searches from the newest food back and removes one match only, so a second food on the
        // same spot stays. Exact comparison works because both sides come from whole 16-bit
        // numbers.
        for (size_t i = foods.size(); i-- > 0;)
          if (foods[i].x == x && foods[i].y == y) {
            foods.erase(foods.begin() + static_cast<long>(i));
            break;
          }
        break;
      }
      case 'w': {
        int sx, sy;
        if (version >= 8) {
          sx = r.u8();
          sy = r.u8();
        } else {
          int flag = r.u8();
          sx = r.u16();
          sy = r.u16();
          // In the older form a flag of 1 leaves the sector's food in place.
          if (flag == 1) break;
        }
        // Going backwards keeps the index valid: an erase shifts only entries that were already
        // checked.
        for (size_t i = foods.size(); i-- > 0;)
          if (foods[i].sx == sx && foods[i].sy == sy) foods.erase(foods.begin() + static_cast<long>(i));
        break;
      }
      case 'y': {
        int id = r.u16();
        // Two bytes hold just the id and four add a second id; both remove the prey. The full
        // record is 19 bytes.
        if (body == 2 || body == 4) {
          preys.erase(id);
          break;
        }
        MPrey q;
        q.id = id;
        q.cv = r.u8();
        q.xx = r.u24() / 5.0;
        q.yy = r.u24() / 5.0;
        q.sz = r.u8() / 5.0;
        // Directions travel as ASCII digits, so 48 ('0') is taken off.
        q.dir = static_cast<int>(r.u8()) - 48;
        q.wang = a24(r.u24());
        q.ang = a24(r.u24());
        q.sp = r.u16() / 1000.0;
        preys[id] = q;
        break;
      }
      case 'j': {
        int id = r.u16();
        // Moves use a coarser grid than the full record: 16 bits in steps of 3 starting at 1, so a
        // raw 411 means 1234.
        double x = 1 + 3.0 * r.u16(), y = 1 + 3.0 * r.u16();
        auto it = preys.find(id);
        if (it == preys.end()) break;
        MPrey& q = it->second;
        q.xx = x;
        q.yy = y;
        // Fifteen bytes is the position plus direction, both angles and speed. The angles come
        // here as ang then wang, the reverse of the 'y' record.
        if (body == 15) {
          q.dir = static_cast<int>(r.u8()) - 48;
          q.ang = a24(r.u24());
          q.wang = a24(r.u24());
          q.sp = r.u16() / 1000.0;
        }
        break;
      }
      case 'l': {
        own_pos = r.u8();
        rank = r.u16();
        snake_count = r.u16();
        board_names.clear();
        // Seven bytes are the fixed part of a row, with an empty name; the last of them is the
        // name's length.
        while (r.left() >= 7) {
          r.u16();
          r.u24();
          r.u8();
          int k = r.u8();
          std::string name;
          for (int i = 0; i < k; ++i) name.push_back(static_cast<char>(r.u8()));
          board_names.push_back(name);
        }
        break;
      }
      case 'm': {
        record_sct = r.u24();
        r.u24();
        int k = r.u8();
        record_name.clear();
        for (int i = 0; i < k; ++i) record_name.push_back(static_cast<char>(r.u8()));
        // The message has no length of its own and runs to the end of the payload. The min keeps
        // the start pointer inside the payload.
        record_msg.assign(reinterpret_cast<const char*>(p) + std::min(n, r.pos), r.left());
        break;
      }
      case 'v': deaths.push_back(static_cast<int>(r.u8())); break;
      case 'p': ++pongs; break;
      default: break;
    }
  }

  MSnake* find(int id) {
    auto it = snakes.find(id);
    // Dead snakes count as not found, so late updates cannot change them.
    return it == snakes.end() || it->second.dead ? nullptr : &it->second;
  }

  // n is the body length with the 2-byte id. Length and letter together tell which values follow,
  // and the tables differ by version. Values not carried stay at -1 and leave the snake's field
  // alone; real ones are never negative. In version 8, letter '3' with n = 3 is speed only: a byte
  // of 90 gives 90 / 18 = 5.
  void rotation(char t, Reader& r, size_t n) {
    int id = r.u16();
    int dir = -1;
    double ang = -1, wang = -1, sp = -1;
    auto a = [&](int bytes) {
      if (bytes == 1) return r.u8() * kTau / 256;
      if (bytes == 2) return r.u16() * kTau / 65535;
      return a24(r.u24());
    };
    if (version >= 6) {
      if (n == 5) { dir = t == 'e' ? 1 : 2; ang = a(1); wang = a(1); sp = r.u8() / 18.0; }
      else if (n == 4) {
        if (t == 'e') { ang = a(1); sp = r.u8() / 18.0; }
        else if (t == 'E') { dir = 1; wang = a(1); sp = r.u8() / 18.0; }
        else if (t == '4') { dir = 2; wang = a(1); sp = r.u8() / 18.0; }
        else if (t == '3') { dir = 1; ang = a(1); wang = a(1); }
        else if (t == '5') { dir = 2; ang = a(1); wang = a(1); }
      } else if (n == 3) {
        if (t == 'e') ang = a(1);
        else if (t == 'E') { dir = 1; wang = a(1); }
        else if (t == '4') { dir = 2; wang = a(1); }
        else if (t == '3') sp = r.u8() / 18.0;
      }
    } else if (version >= 3) {
      int ld = t == 'e' ? 1 : t == '3' ? -1 : 2;
      bool three = t == '3';
      if (n == 7) { if (!three) dir = ld; ang = a(2); wang = a(2); sp = r.u8() / 18.0; }
      else if (n == 6) { if (!three) dir = ld; ang = a(2); wang = a(2); }
      else if (n == 5) { if (three) { ang = a(2); sp = r.u8() / 18.0; } else { dir = ld; wang = a(2); sp = r.u8() / 18.0; } }
      else if (n == 4) { if (three) ang = a(2); else { dir = ld; wang = a(2); } }
      else if (n == 3) sp = r.u8() / 18.0;
    } else {
      auto d = [&]() { return static_cast<int>(r.u8()) - 48; };
      if (n == 11) { dir = d(); ang = a(3); wang = a(3); sp = r.u16() / 1000.0; }
      else if (n == 9) { dir = d(); ang = a(3); wang = a(3); }
      else if (n == 8) { dir = d(); wang = a(3); sp = r.u16() / 1000.0; }
      else if (n == 7) { ang = a(3); sp = r.u16() / 1000.0; }
      else if (n == 6) { dir = d(); wang = a(3); }
      else if (n == 5) ang = a(3);
      else if (n == 4) sp = r.u16() / 1000.0;
    }
    MSnake* s = find(id);
    if (!s) return;
    if (dir >= 0) s->dir = dir;
    if (ang >= 0) s->ang = ang;
    if (wang >= 0) s->wang = wang;
    if (sp >= 0) s->sp = sp;
  }

  void head(char t, Reader& r) {
    if (!playing) return;
    int id = r.u16();
    MSnake* s = find(id);
    double x, y;
    if (version >= 3) {
      if (t == 'g' || t == 'n') {
        x = r.u16();
        y = r.u16();
      } else {
        double dx = static_cast<double>(r.u8()) - 128, dy = static_cast<double>(r.u8()) - 128;
        // Relative steps count from the current head with 128 as zero: 170 on a head at x = 100
        // gives 142. This must happen before the tail is dropped, since a one-point snake would
        // lose its reference point.
        x = (s && !s->pts.empty() ? s->pts.back().x : 0) + dx;
        y = (s && !s->pts.empty() ? s->pts.back().y : 0) + dy;
      }
    } else {
      x = r.u24() / 5.0;
      y = r.u24() / 5.0;
    }
    bool grow = t == 'n' || t == 'N';
    double fam = grow ? r.u24() / 16777215.0 : 0;
    if (!s) return;
    if (grow) s->fam = fam;
    else if (!s->pts.empty()) s->pts.erase(s->pts.begin());
    s->pts.push_back({x, y});
    // The newest three points stay put. Each older one is pulled towards its already moved
    // neighbour, by a share that grows over four points and then holds: with cst 0.43 that is
    // 0.1075, 0.215, 0.3225, 0.43. Snakes under four points are left alone.
    int k = static_cast<int>(s->pts.size()) - 3;
    if (k >= 1) {
      Pt a = s->pts[k];
      for (int j = k - 1, c = 1; j >= 0; --j, ++c) {
        double f = c <= 4 ? cst * c / 4 : cst;
        s->pts[j].x += (a.x - s->pts[j].x) * f;
        s->pts[j].y += (a.y - s->pts[j].y) * f;
        a = s->pts[j];
      }
    }
    s->xx = x;
    s->yy = y;
  }

  void snake(Reader& r, size_t n) {
    int id = r.u16();
    // A short body is a removal: flag 1 marks the snake dead but keeps it, another flag erases it.
    if (n <= 6) {
      int flag = r.u8();
      auto it = snakes.find(id);
      if (it == snakes.end()) return;
      if (flag == 1) it->second.dead = true;
      else snakes.erase(it);
      return;
    }
    MSnake s;
    s.id = id;
    s.ang = a24(r.u24());
    r.u8();
    s.wang = a24(r.u24());
    s.sp = r.u16() / 1000.0;
    s.fam = r.u24() / 16777215.0;
    s.skin = r.u8();
    s.xx = r.u24() / 5.0;
    s.yy = r.u24() / 5.0;
    int k = r.u8();
    for (int i = 0; i < k; ++i) s.nick.push_back(static_cast<char>(r.u8()));
    double x = r.u24() / 5.0, y = r.u24() / 5.0;
    s.pts.push_back({x, y});
    while (r.left() >= 2) {
      // After the absolute tail point, each point is a pair of half-unit steps with 127 as zero,
      // so 210 means +41.5.
      x += (static_cast<double>(r.u8()) - 127) / 2;
      y += (static_cast<double>(r.u8()) - 127) / 2;
      s.pts.push_back({x, y});
    }
    if (own < 0) own = id;
    snakes[id] = s;
  }

  // One tick of client-side motion for every snake and prey (a frame of exactly one tick).
  void tick() {
    for (auto& [id, s] : snakes) {
      if (s.dead) continue;
      int sct = static_cast<int>(s.pts.size());
      // Longer snakes turn more slowly. Two points give sc = 1 and scang = 1; from 532 points sc
      // stops at 6 and scang is about 0.154.
      double sc = std::min(6.0, 1 + (sct - 2) / 106.0);
      double scang = 0.13 + 0.87 * ((7 - sc) / 6) * ((7 - sc) / 6);
      double spang = std::min(1.0, s.sp / spangdv);
      double mang = mamu * scang * spang;
      // The turn comes first, so the step below already follows the new angle.
      turn(s.ang, s.wang, s.dir, mang);
      double csp = std::min(s.sp / 4, 42.0);
      s.xx += std::cos(s.ang) * csp;
      s.yy += std::sin(s.ang) * csp;
    }
    for (auto& [id, q] : preys) {
      turn(q.ang, q.wang, q.dir, mamu2);
      q.xx += std::cos(q.ang) * q.sp / 4;
      q.yy += std::sin(q.ang) * q.sp / 4;
    }
  }

  static void turn(double& ang, double wang, int& dir, double mang) {
    if (dir == 1) {
      ang = normAngle(ang - mang);
      // Once the step has passed the wanted angle, the snake snaps onto it and stops turning. In
      // the other direction, from 1.0 towards 1.05 by 0.033, the first tick gives 1.033 and the
      // second would give 1.066, so it ends at 1.05.
      if (angleDiff(wang - ang) > 0) { ang = wang; dir = 0; }
    } else if (dir == 2) {
      ang = normAngle(ang + mang);
      if (angleDiff(wang - ang) < 0) { ang = wang; dir = 0; }
    } else {
      ang = wang;
    }
  }
};

}  // namespace vormel::srv::test
