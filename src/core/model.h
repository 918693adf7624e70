#pragma once
// Model: the world model and its laws, subsystem 1 of the game. It holds the frame clock, the lookup
// tables, the settings store, the world with its snakes, food and prey, and the camera, with the
// operations core/ defines on them: factories, motion and smoothing, food and prey animation, the
// camera, the settings. It knows nothing of the connection, the drawing, the input or the screens:
// Main (game/main.h) is built on it and adds those, and core/ includes only this header, so the
// compiler itself keeps the model from calling anything above it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entities.h"
#include "platform/platform.h"

namespace vormel {

// State by lifetime. A game reset (Main::resetGame) starts each group's per-game part afresh by
// assigning it a new value: the part is the group's `...PerGame` base, so its fields keep their names
// (world.snakes, cam.gsc) and a field declared there starts every game at its default, with no line of
// the reset to forget. A field declared in the group itself is kept across games, and the group says
// why. These bases exist for that one assignment and the comparison the tests make.
struct Model {
  explicit Model(Platform& platform);  // its own steps of the start-up; Main's constructor runs the rest
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // ---- platform services handed in by the host
  Platform& pf;

  // ---- constants
  static constexpr double pih = proto::kPi / 2, pi1 = proto::kPi, pi2 = proto::kPi2;
  static constexpr int msl = 42;  // distance between consecutive body points, arena units

  // ---- platform facts derived at construction
  bool is_mac = false;
  double bsep = 8.5;  // drawn segment spacing of a scale-1 snake: 8.5 on a phone, 6.5 otherwise
  bool isPhone() const;

  // ---- frame clock: wall time, frame steps in ticks, lag compensation
  // Per game: the lag state, and the latest message's arrival (the first message of a game has no
  // interval to count into etm).
  struct ClockPerGame {
    double lag_mult = 1;  // slows the simulation while the server does not answer
    bool lagging = false;
    double cptm = 0;      // arrival time of the latest server message
    bool operator==(const ClockPerGame&) const = default;
  };
  // Kept: the clocks and tick counters run on, etm decays by itself.
  struct FrameClock : ClockPerGame {
    double ctm = 0, ltm = 0;        // this frame's and the last frame's wall clock, ms
    double vfr = 0, fr = 0, lfr = 0;  // this frame's step in ticks; ticks so far; fr at the last frame
    double trace_vfr = 0;           // this frame's step, kept for the trace after vfr is cleared
    int vfrb = 0;                   // whole ticks crossed this frame
    double fr2 = 0, lfr2 = 0;       // double-rate tick clock (advances by 2 x vfr)
    int vfrb2 = 0;                  // whole ticks of fr2 crossed: ages the fast easing kind at twice the pace
    int ccfr = 0;                   // frames since start, held at 8; touches wait for it
    double etm = 0;                 // time excess: how late recent server messages arrived, ms
    double lptm = 0;                // arrival time of the message before the latest
    bool rendering_paused = false;  // in the background: frames stop at the pause gate
    bool built_game = false;        // rootCreated has run
  };
  FrameClock clock;

  // ---- lookup tables, built at start-up and kept for the run
  struct Tables {
    static constexpr int lfc = 128, rfc = 42, hfc = 92, afc = 26, vfc = 62;  // easing table lengths
    std::vector<double> angx, angy;  // cos and sin of 65536 angles
    std::array<double, lfc> lfas{};  // length smoothing
    std::array<double, rfc> rfas{};  // head, head-progress and prey position smoothing
    std::array<double, hfc> hfas{};  // body-point smoothing
    std::array<double, afc> afas{};  // heading smoothing
    std::array<double, vfc> vfas{};  // camera smoothing
    std::array<double, 80> etm_mults{};  // 0.993^i: decay of etm
    std::vector<double> at2lt, dist16t;  // atan2 and short-distance tables; built when the display is ready
    std::vector<int> rrs, ggs, bbs;          // the colour table
    std::vector<std::vector<int>> rbcs_pre;  // skin patterns
    // Image steps per colour of the atlas's pellets and prey, which their size steps cv2 index.
    int food_size_steps = 1, prey_size_steps = 1;
  };
  Tables tables;
  void buildTables();
  void buildShortTables();

  // ---- settings store (kept for the run)
  struct Settings {
    std::unique_ptr<Store> sso;  // the store "game"; null when it cannot be opened
    double sso_lsmtm = -1;       // first unsaved write, ms; -1 when everything is saved
  };
  Settings settings;
  std::string getSo(const std::string& key);
  void setSo(const std::string& key, const std::string& value);
  static bool isNumericText(const std::string& s);
  // A stored skin counts only as a whole number of 0 or more; "-1" or "2.5" is as good as none.
  static bool isSkinText(const std::string& s);

  // ---- world: arena parameters, length tables, snakes, food and prey
  // Per game: the snakes, pellets and prey, and what kind of game runs. A reset first hands the bodies
  // and the free pellets to the pools (releaseWorld).
  struct WorldPerGame {
    std::vector<SnakePtr> snakes;          // newest first; loops run back to front
    std::unordered_map<int, SnakePtr> os;  // snakes by id
    SnakePtr snake;                        // the player's own
    std::vector<FoodPtr> foods;
    int foods_cm1 = -1;                    // last used index of foods
    std::vector<PreyPtr> preys;
    int preys_cm1 = -1;                    // last used index of preys
    bool playing = false, single_player = false;
    bool operator==(const WorldPerGame&) const = default;
  };
  // Kept: the last setup's parameters and length tables (the next setup replaces them), the pools and
  // caches that spare the next game its allocations, and the end of the last game for the final screen.
  struct World : WorldPerGame {
    double grd = 16384, grd98 = 16384 * 0.98;  // arena radius, and the radius food is dropped within
    double sector_size = 480;
    double spangdv = 4.8;                       // speed at and above which a snake turns at its full rate
    double nsp1 = 4.25, nsp2 = 0.5, nsp3 = 12;  // base speed, extra base speed per unit of scale, boost speed
    double mamu = 0.033, mamu2 = 0.028;         // turn rates of snakes and of prey
    double cst = 0.43;                          // body tightening strength when a point is added
    int mscps = 0;                              // points up to which each new point costs more food
    int max_skin_cv = 38;
    std::vector<double> fmlts, fpsls;           // fullness multipliers and lengths per point count
    FoodIndex food_index;          // positions of foods, for findFoodAt; rebuilds itself after a reset
    std::vector<FoodPtr> food_pool;  // removed pellets nobody else holds, reused by newFood
    // Image step of each size a server can send (size byte / 5), for the food_size_steps it was made for.
    std::array<int, 256> food_cv2_of{};
    int food_cv2_steps = -1;
    SnakePointDeadpool points_dp;  // the pool of bodies
    double final_score = 0;        // length at death
    double dead_mtm = -1;          // when the player died, ms; -1 while alive
    bool updating_snakes = false;  // inside updateSnakes: snakes is not edited by the caps
  };
  World world;
  void setMscps(int m);
  double fmltsAt(int i) const;  // indexes past the table read its last entry
  double fpslsAt(int i) const;
  double displayedLength(int sct, double fam) const;
  SnakePtr newSnake(int id, double x, double y, int skin, double ang, SnakeBody* pts);  // takes the body
  void setSkin(Snake& s, int skin);
  void setScale(Snake& s);
  void snl(Snake& s);
  FoodPtr newFood(double x, double y, double sz, bool fast, int cv);
  Food& placeFood(double x, double y, double sz, bool fast, int cv);  // newFood without handing out a reference count
  PreyPtr newPrey(int id, double x, double y, double sz, int cv, int dir, double wang, double ang, double sp);
  SnakeBody takeBody();  // an empty body, from the pool when it holds one
  void removeFoodAt(int i);
  int findFoodAt(double x, double y);  // the last food in the list at exactly (x, y) not yet eaten, or -1
  void removePreyAt(int i);
  // Before a reset: every body to the pool, every pellet nobody else holds to the food pool, and the
  // back references broken, so no record keeps another alive after the world is gone.
  void releaseWorld();

  // ---- motion (snake motion and smoothing, food and prey animation)
  void advanceSnake(Snake& s, double x, double y, bool grow);  // server body step
  void correctHeading(Snake& s, double a);                     // before the caller stores ang = a
  bool retireTail(Snake& s);                                    // true when a point was marked dying
  void killSnake(Snake& s);
  void removeSnakeNow(Snake& s);                                // removal without death
  void addEasing(SnakePoint& p, double dx, double dy, int kind);
  void correctPreyPosition(Prey& p, double x, double y);       // message "j"
  void insertLocalPoint(Snake& s);                              // offline body step
  // Head position and head progress jumped by (dx, dy, dchl): the drawn head stays where it was.
  void addHeadCorrection(Snake& s, double dx, double dy, double dchl);
  static double growthCurve(double p);                           // G: scale of a growing pellet or prey
  void preyDrawnPosition(const Prey& p, double& x, double& y) const;  // with the pull toward the eater
  // Bounds on what messages add while frames stand still (background, deep lag); normal play stays
  // well below them, so nothing it draws changes.
  static constexpr int max_point_eases = 32;   // easing entries per point; more fold into the youngest
  static constexpr int max_dying_pts = 256;    // retiring points per snake; the oldest is dropped
  static constexpr int max_live_pts = 4096;    // counted points per snake; growing past it retires instead
  static constexpr int max_dead_snakes = 64;   // dying snakes kept; the longest-faded one goes at once

  // ---- camera and view
  // Per game: the zoom (above 1, so the first frame jumps to the wanted zoom) and the smoothing ring.
  struct CameraPerGame {
    double gsc = 1.01;                               // zoom
    std::array<double, Tables::vfc> fvxs{}, fvys{};  // camera smoothing ring
    int fvtg = 0;                                    // ring entries still to play
    double fvx = 0, fvy = 0;                         // camera offset from the ring
    bool operator==(const CameraPerGame&) const = default;
  };
  // Kept: where the camera looks until the next game's snake moves it, the screen and layer values.
  struct Camera : CameraPerGame {
    double view_xx = 0, view_yy = 0;    // camera position in the arena
    double force_game_scale = 1;
    int fvpos = 0;                      // smoothing ring position
    double lvx = 0, lvy = 0;            // camera position at the last frame
    double dgsc = 0.7;                  // wanted zoom
    double bgx = 0, bgy = 0;            // background tile offset
    double bgw = 599, bgh = 519;        // background tile size
    int bgw2 = 299, bgh2 = 259;
    double view_ang = 0, view_dist = 0;  // camera direction and distance from the arena centre
    double bpx1 = 0, bpy1 = 0, bpx2 = 0, bpy2 = 0;  // body rectangle
    double fpx1 = 0, fpy1 = 0, fpx2 = 0, fpy2 = 0;  // food rectangle
    double spx1 = 0, spy1 = 0, spx2 = 0, spy2 = 0;  // keep rectangle (offline)
    // Screen in game units, rounded up; the layout (resize) owns them, buildLayers gives a first value.
    double mww = 854, mhh = 480, mww2 = 427, mhh2 = 240;
    // Layer transforms, applied by the display list: all_layer at the screen centre, gameholder scaled by
    // the zoom, bg_layer and game_layer offset inside it.
    double all_layer_x = 427, all_layer_y = 240;
    double gameholder_layer_scale = 1;
    double bg_layer_x = 0, bg_layer_y = 0;
    double game_layer_x = 0, game_layer_y = 0;
    bool inFoodRect(double x, double y) const { return x >= fpx1 && x <= fpx2 && y >= fpy1 && y <= fpy2; }
    bool inKeepRect(double x, double y) const { return x >= spx1 && x <= spx2 && y >= spy1 && y <= spy2; }
  };
  Camera cam;
  void setCameraStart(double x, double y);  // camera and its previous position on (x, y)
  void cameraCorrection(double old_x, double old_y);
  void buildLayers();  // start-up: the first screen size and layer transforms, before the layout

  // ---- marks: what the world's update changed for the drawing to show. The model sets them; the
  // drawing takes them, the food marks in the order they were made, right after the food update
  // (so no reset comes between), and clears wumsts when it draws the text.
  struct Marks {
    bool wumsts = false;                    // the player's length or rank changed: its text is drawn again
    std::vector<const Food*> moving_foods;  // growing or eaten pellets, for this frame's moving batch
    std::vector<Food*> grown_foods;         // pellets that finished growing, for their sectors' batches
    std::vector<FoodBatch*> left_batches;   // sector batches that a removed pellet left
  };
  Marks marks;

  // ---- the model's stages of the frame (Main::oef runs them in order with the others; game/main.h
  // lists them all)
  void frameClock();  // the wall clock's step into vfr
  // The lag factor on vfr and etm; the skin chooser holds lag_mult, and a ping unanswered for 500 ms
  // since ping_mtm starts the lag.
  void lagFactor(bool skin_chooser_open, bool ping_outstanding, double ping_mtm);
  void tickCounters();   // whole ticks crossed this frame
  void flushSettings();  // the store written a second after its first unsaved change
  void ownNameFade();    // the player's own nickname fades, beside the minimap marker
  void etmDecay();       // the time excess decays by the ticks crossed
  // Every snake's update. Offline play runs the snake's own collision, edge and body step right
  // after its head moved: `after_move(snake)`; updateSnakes has nothing there (online).
  void updateSnakes();
  template <class AfterMove>
  void updateSnakesWith(AfterMove after_move);
  bool moveSnake(Snake& s);  // the update up to the head's move; false when it did not move (dead)
  void finishSnakeUpdate(Snake& s, int si, const SnakePtr& hold);  // the rest, at index si of snakes
  void updatePreys();   // prey turn and move; eaten ones fly into their eater
  void updateFoods();   // pellets grow and fly into their eater, marking what the drawing takes
  // The drawing's first step: the camera. The skin chooser frames its snake right of centre at full size.
  void updateCamera(bool skin_chooser_open);
  // Then which snakes the body rectangle shows (Snake::iiv, which motion and the drawing read).
  void markSnakesInView();

  // Logging shorthand; every line is escaped (logText).
  void log(const std::string& line);
  double rnd() { return pf.random->next(); }
};

template <class AfterMove>
void Model::updateSnakesWith(AfterMove after_move) {
  world.updating_snakes = true;
  for (int si = static_cast<int>(world.snakes.size()) - 1; si >= 0; si--) {
    if (si >= static_cast<int>(world.snakes.size())) continue;
    const SnakePtr hold = world.snakes[si];  // the offline step may remove snakes, this one included
    Snake& s = *hold;
    if (moveSnake(s)) after_move(s);
    finishSnakeUpdate(s, si, hold);
  }
  world.updating_snakes = false;
}

}  // namespace vormel
