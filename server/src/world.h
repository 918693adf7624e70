#pragma once
// The authoritative world: the offline rules run on the server, one tick every 8 ms.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol.h"
#include "rules/eating.h"

namespace vormel::srv {

constexpr double kMsl = 42;
constexpr int kTickMs = 8;
constexpr int kNoId = -1;
constexpr int kMaxPoints = 10000;
// Computer snakes: the longest any may grow (displayed length, drawn per snake from this range), and
// how long one lives (ms) before it dies into food where no player sees it, or a minute later anyway.
constexpr double kBotLenMin = 500, kBotLenMax = 1500;
constexpr int64_t kBotLifeMinMs = 4 * 60000, kBotLifeMaxMs = 9 * 60000, kBotLifeGraceMs = 60000;
// A new player starts where no body is this near (along x or y), when such a spot is found.
constexpr double kSpawnClear = 600;

// A full server of the genre: about 500 snakes in an arena of radius 21,600, some 2.5 million
// square units of arena per snake.
constexpr double kAreaPerSnake = 2.5e6;
// Snakes (players and computer snakes) the default arena is sized for, and the computer snakes that
// stay however many players come: enough to fill the leaderboard.
constexpr int kDefaultPopulation = 50;
constexpr int kMinBots = 10;
// The radius that gives `population` snakes the density of a full server.
int arenaRadiusFor(int population);

struct Snake {
  int id = 0;
  bool bot = false;
  bool dead = false;
  std::string nick;
  int skin = 0;
  int cv = 0;  // first colour of the skin (leaderboard)
  double xx = 0, yy = 0;
  double ang = 0, wang = 0;
  int dir = 0;
  double sp = 0;  // speed as the clients have it
  std::vector<Pt> pts;  // tail first, newest last; only counted points
  double fam = 0;
  double sc = 1, sc13 = 1, lsz = 29, scang = 1, normal_speed = 0;
  bool accelerating = false;
  double acceleration_amount = 0;
  int64_t last_poop_ms = 0;
  double ltipx = 0, ltipy = 0;
  bool hlt = false;
  // Input waiting for the next tick.
  bool want_input = false;
  double input_ang = 0;
  // Computer snake behaviour, named as the shared rules expect; times in ms.
  double cowardice = 0;
  bool violent = false, excited = false;
  double stop_violence_after_tm = 0, stop_excitement_after_tm = 0;
  double change_target_after_mtm = 0;
  bool has_change_target_after_mtm = false;
  bool has_target = false;
  double target_x = 0, target_y = 0;
  // Values the clients hold, for working out what to tell them.
  int sent_dir = 0;
  double sent_ang = 0, sent_wang = 0, sent_sp = 0;
  bool rot_dirty = false;
  bool fam_dirty = false;
  int64_t sp_sent_tick = 0;
  // Encoded messages of this tick: [u16 length][body] repeated.
  Bytes ev;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  int owner = -1;  // session that steers it; -1 for computer snakes
  // A computer snake grows up to max_len (displayed length) and dies into food once past die_after_ms,
  // so the board stays within a player's reach; 0: no limit.
  double max_len = 0;
  int64_t die_after_ms = 0;
  int sct() const { return static_cast<int>(pts.size()); }
};

struct Food {
  uint16_t x = 0, y = 0;
  uint8_t szb = 0, cv = 0;
  double sz() const { return proto::kSize5.decode(szb); }
};

struct Prey {
  int id = 0;
  double xx = 0, yy = 0, ang = 0, wang = 0, sp = 0, sz = 0;
  int dir = 0, cv = 0;
  int64_t next_turn_ms = 0;
  bool moved = false;  // a "j" is due this tick
  int sector = -1;  // the sector whose list holds it (World::preyToSector)
};

struct FoodEvent {
  enum Kind : uint8_t { kAdd, kAddFast, kEaten } kind;
  int sector;
  Food f;
  int eater;
};

struct PreyEvent {
  enum Kind : uint8_t { kEaten, kGone } kind;
  int id;
  int eater;
};

struct Death {
  int id;
  int owner;
  int code;  // for players: 1 when it was the day's longest
  double x, y;
};

struct Record {
  int sct = 0;
  double fam = 0;
  double len = 0;
  std::string name, message;
  int holder = -1;  // live snake id holding it
  int64_t day = -1;
  int version = 0;
};

struct GridItem {
  int32_t snake;  // index into World::snakes
  int32_t pt;     // point index, -1 for the head (read live from the snake)
  float x, y;     // the point as it was when the grid was built
};

struct World {
  Params p;
  std::mt19937_64 rng;
  int64_t tick = 0;
  int64_t now_ms = 0;
  double grd98 = 0;
  int ns = 0;  // sectors per side
  std::vector<double> fmlts, fpsls;

  std::vector<std::unique_ptr<Snake>> snakes;
  std::vector<int32_t> by_id;  // snake id -> index, -1 if none
  int next_id = 1;

  std::vector<std::vector<Food>> sectors;
  std::vector<int> disc_sectors;  // sectors that touch the arena
  size_t food_count = 0;
  int food_per_sector = 7;
  size_t max_sector_food = 400;

  std::vector<Prey> preys;
  std::vector<int32_t> prey_index;  // prey id -> index, -1 if none; kept up as prey come and go
  std::vector<std::vector<int32_t>> prey_by_sector;  // prey ids by Prey::sector, kept up as they move
  std::vector<int32_t> prey_got;
  int next_prey_id = 1;
  int prey_target = 0;

  std::vector<FoodEvent> food_events;
  std::vector<PreyEvent> prey_events;
  std::vector<Death> deaths;
  std::vector<int> kill_requests;  // snakes of players who left, killed at the next tick

  int bots_wanted = 0;      // computer snakes on an empty server
  bool bots_make_way = false;  // each player takes a computer snake's place, down to kMinBots
  int64_t last_bot_spawn_ms = 0;
  int64_t last_company_ms = 0;
  double allow_violence_after_tm = 0;  // ms
  int64_t last_slow_ms = 0;
  std::vector<std::string> bot_names;

  Record record;
  int64_t wall_day = 0;  // set by the host each tick: days since the epoch

  // Snake points by cell, rebuilt every tick at the cost of the occupied cells, not of the arena:
  // only the cells of the last build are cleared, and a cell's items are cell_count[c] from
  // cell_start[c] (cell_start is stale where cell_count is 0).
  double cell = 128;
  int gn = 0;
  std::vector<uint32_t> cell_start, cell_count;
  std::vector<uint32_t> occupied;   // cells with items, in the order they were first met
  std::vector<uint32_t> item_cell;  // each item's cell, in the order of the build's walk
  std::vector<GridItem> cell_items;
  std::vector<uint32_t> grid_fill;
  size_t grid_snakes = 0;           // snakes[0, grid_snakes) were in the last build
  size_t gridCellOf(double x, double y) const;
  double clearance(double x, double y, double most);
  template <class F>
  void forCells(double x0, double y0, double x1, double y1, F&& fn);

  explicit World(const Params& params, uint64_t seed, int bots, int food_per_sector = 7);

  double rnd() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  Snake* find(int id) {
    if (id < 0 || id >= static_cast<int>(by_id.size()) || by_id[id] < 0) return nullptr;
    return snakes[by_id[id]].get();
  }
  int sectorOf(double x, double y) const;
  int sectorX(int s) const { return s % ns; }
  int sectorY(int s) const { return s / ns; }
  double lengthOf(int sct, double fam) const;

  // A player's snake; returns nullptr when no free id is left.
  Snake* spawnPlayer(const std::string& nick, int skin, int owner);
  // Kills a snake: food from its body, a death for everyone who knows it.
  void killSnake(Snake& s, bool drop_food);
  void removeDead();

  void step();
  // Live snakes by length, longest first (indices into snakes), worked out once per tick.
  const std::vector<int>& boardOrder();
  std::vector<int> board;
  int64_t board_tick = -1;

  // The steps of a tick, in the order they run (world.cpp).
  void startTick();
  void killLeavers();
  void buildGrid();
  void takeInput();
  void behaviourAndBoost();  // every 100 ms
  void moveSnakes();
  void emitChanges();
  void topUpFood();
  void stepPrey();
  void topUpBots();
  void updateRecord();

  // Helpers for the steps (world.cpp, bots.cpp).
  void buildTables();
  void findDiscSectors();
  void seedFood();
  void seedPrey();
  void setScale(Snake& s);
  void setBounds(Snake& s);
  int allocId();
  Snake* addSnake(int id, double x, double y, int skin, double ang, std::vector<Pt> pts);
  void spawnFood(int sector, bool fast, uint8_t szb, uint8_t cv, double x, double y);
  void spawnPelletIn(int sector);
  void spawnPrey();
  void movePrey(Prey& q);
  void preyToSector(Prey& q, int sector);
  void removePrey(size_t i);
  void eatPrey(Snake& s, const rules::Mouth& m);
  void newPreyHeading(Prey& q);
  void rampSpeed(Snake& s);
  void turn(Snake& s);
  void advanceHead(Snake& s);
  bool beyondEdge(const Snake& s) const;
  bool collides(Snake& s, int self);
  void eat(Snake& s);
  void boostCost(Snake& s);
  void bodyStep(Snake& s);
  void emitRotation(Snake& s);
  void emit(Snake& s, const Bytes& body);
  int botsWanted() const;
  // A computer snake out of every player's sight, near `near` when given; nullptr when none fits.
  // rank: how many came to `near` before this one.
  Snake* spawnBot(const Snake* near = nullptr, int rank = 0);
  void seedBots();
  void keepCompany();
  void welcome(const Snake& pl);  // a new player gets company at once
  int giveCompany(const Snake& pl, int count, std::vector<Snake*>& far);
  std::vector<Snake*> farBots();
  int liveBots() const;
  int companyOf(const Snake& pl) const;
  bool inSight(double x, double y) const;
  std::string freeBotName();
  Pt botStart(double& th, const Snake* near, int rank);  // may turn th, the way the body is laid
  bool layBot(Pt head, double th, double spread, double& phi0, std::vector<Pt>& laid);
  bool crowded(const std::vector<Pt>& laid);
  void botBehaviour(Snake& s, int self);
  bool agedOut(const Snake& s) const;
  Snake* nearestPlayer(const Snake& s, double range);
};

template <class F>
inline void World::forCells(double x0, double y0, double x1, double y1, F&& fn) {
  int cx0 = static_cast<int>(safeInt(x0 / cell, 0, gn - 1)), cx1 = static_cast<int>(safeInt(x1 / cell, 0, gn - 1));
  int cy0 = static_cast<int>(safeInt(y0 / cell, 0, gn - 1)), cy1 = static_cast<int>(safeInt(y1 / cell, 0, gn - 1));
  for (int cy = cy0; cy <= cy1; ++cy)
    for (int cx = cx0; cx <= cx1; ++cx) {
      size_t c = static_cast<size_t>(cy) * gn + cx;
      for (uint32_t i = cell_start[c], e = i + cell_count[c]; i < e; ++i) fn(cell_items[i]);
    }
}

// The first colour of a skin's pattern.
int skinColour(int skin);

}  // namespace vormel::srv
