#pragma once
// Main: the one game object, the composition root and the index of the game. It is built on the world
// model (core/model.h: frame clock, tables, settings, world, camera) and adds a handful of plain structs,
// one per subsystem above it (session and network, replay, input, drawing, HUD, sound, screens,
// offline); its operations are member functions defined in the subsystem folders (net, input, render,
// audio, offline, ui), declared here beside the state they work on. Its start-up, its frame loop `oef`
// and `resetGame` (game/main.cpp) call them in their fixed order.
//
// Index of this file (Main's sections, in order; each group's comment says what a game reset does to it):
//   construction arguments   the four build flags the app entry passes
//   host hooks               ads, rating, share and the host's per-frame hook
//   session and network      connection, server list and clusters, login, steering, filter, recording;
//                            the parser's entry gotPacket and the events reactToMessage answers
//   replay                   a recording played back through the parser, with no network
//   input                    touches, fingers and their arrows, control modes, keys and the pointer
//   drawing                  atlas, picture prototypes, layers, batches; snake, food and border drawing
//   HUD                      the boards' rows and texts, length and rank, minimap marker
//   sound                    the synthesised clips and when they play
//   screens                  buttons, title and final screens, skin chooser, victory and sharing
//   offline                  the offline world, its computer snakes and made-up leaderboard
//   start-up and frame loop  rootCreated, oef, resetGame, and the start-up steps and reset pieces of
//                            the subsystems
//   frame stages             oef's stages in the order it runs them, each with what it does
//   network log              lines a server can cause at any rate, held to a few a second
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "core/model.h"
#include "net/net_state.h"
#include "net/recording.h"
#include "platform/platform.h"
#include "platform/text_fields.h"
#include "render/atlas.h"

namespace vormel {

struct FakeTopEntry {
  std::string n;  // nickname
  double v = 0;   // length
  int cv = 0;     // colour
};

// Built on the model rather than holding it, so that every member function keeps writing world.x, cam.x
// and clock.x, while core/ sees only the model: a wall the compiler keeps. No virtual functions.
struct Main : Model {
  Main(Platform& platform, void* stage, void* root, bool has_ads, bool is_android, bool is_kindle,
       bool final_build);
  ~Main();
  Main(const Main&) = delete;
  Main& operator=(const Main&) = delete;

  // ---- construction arguments
  bool has_ads = false, is_android = false, is_kindle = false, final_build = true;

  // ---- host hooks (do nothing until the app entry replaces them)
  std::function<void()> external_oef, ready, showAd;
  std::function<void(const std::string&, const std::string&)> share;  // first text, second text
  std::function<void(const std::string&)> rateMe;                     // what: "rate"

  // ---- session and network: transport, server list, login, steering, name filter
  // Per game (the state-by-lifetime rule of core/model.h): the session's game state and the boost
  // wish. The connection itself is closed and dropped by dropConnection first.
  struct NetPerGame {
    bool connected = false;
    bool want_close_socket = false;            // close once the final screen has faded in
    bool wfpr = false;                         // waiting for a ping's answer
    bool snake_wmd = false, snake_md = false;  // boost wanted; boost last sent
    bool operator==(const NetPerGame&) const = default;
  };
  // Kept: what outlives one connection (connecting, the server list and clusters, the downloads and
  // the filter, the protocol version and nickname of the last login, the log rates), and the steering
  // fields: the last angle sent (lsang) carries over, so a new game sends only an angle that differs.
  struct Net : NetPerGame {
    std::shared_ptr<ZarnSocket> ws;  // the game connection
    bool connecting = false;
    int protocol_version = 2;
    std::string my_nick;             // the nickname the login sent
    double last_ping_mtm = 0;
    bool waiting_for_sos = false;    // play was pressed before the server list arrived
    bool downloads_deferred = false; // started for a replay: the lists come when the player plays online
    double last_data_mtm = 0;        // when the game connection last brought anything
    double sos_ready_after_mtm = -1;
    double start_connect_mtm = 0;
    double ip_request_mtm = -1;      // when the server list was last asked for; -1 before the first time
    double play_request_mtm = -1;    // when Play Online was tapped; -1 once connected or given up
    std::function<std::string()> nickFieldText;  // the title screen's nickname field
    // server list and clusters
    std::vector<std::unique_ptr<ServerRec>> sos;
    std::vector<std::unique_ptr<ClusterRec>> clus;  // by cluster number; holes are null
    ServerRec* bso = nullptr;        // the chosen server
    bool allow_ads = false;
    Download ip_dl, filters_dl;      // the server list and filter downloads
    WordFilters word_filters;        // nickname filter
    // Steering (the boost wish is per game, above).
    double lsxm = 0, lsym = 0;       // control point the last angle was sent for
    bool want_e = false;             // an angle change waits to be sent
    double last_e_mtm = 0;           // last angle sent, ms
    int sang = 0;                    // encoded wanted angle
    int lsang = -12345;              // last encoded angle sent
    double last_accel_mtm = 0;       // last boost change sent, ms
    Recorder rec;                    // this game's recording, while one is written
    struct LogRate {
      double window_mtm = -1e18;  // start of the second being counted
      int shown = 0, dropped = 0;
    };
    LogRate log_rates[3];         // by NetLogKind
  };
  Net net;
  void beginRecording(int skin);  // at the login: to pf.record_path through pf.files
  void endRecording();    // the game is over: the end record, the rest written out
  void writeRecording();  // between frames: hands what the recording holds to its file
  void gotPacket(const uint8_t* data, size_t len);  // one whole server message: the parser, then reactToMessage
  // What one server message did besides changing the world, for reactToMessage to answer.
  struct MessageEvents {
    bool started = false;  // the setup: the game begins
    bool ate = false;      // the player's snake ate something of eat_size
    double eat_size = 0;
    bool died = false;     // the death message, with its code (2: the victory message was taken)
    int death_code = 0;
  };
  void reactToMessage(const MessageEvents& ev);  // game: controls, sounds, final screen, victory
  void sendBytes(const uint8_t* data, size_t len);  // one client message on the game connection
  void setPrefixWidth(int hbc);                      // hbc: bytes of the frame length prefix
  void connect();
  void playOnline();                // a tap on Play Online: asks again for a missing list, then connect
  void giveUpConnecting();          // no game within the grace: back to an idle title
  void wsConnected(ZarnSocket& z);  // login
  void wsClosed(ZarnSocket& z);
  void wsError(ZarnSocket& z, const std::string& event);
  void gotIPfile(const std::string& text);
  void startProbes();
  void probeConnected(ZarnSocket& z);
  void probeReceive(ZarnSocket& z, std::span<const uint8_t> m);
  ServerRec* chooseServer();
  std::string webUrl(const std::string& path) const;
  void gotFilters(const std::string& text);
  bool gdnm(std::string_view name) const;  // the nickname passes the filters
  // The wanted angle by control mode, in [0, 2pi); sets the player's `eang` as the mode says.
  // Shared by the online steering step and offline play.
  double wantedAngle();
  // One-byte angle of the online protocol (0..250 from version 5, else 0..16777215 in 3 bytes).
  int encodeAngle(double a) const;
  // The client messages, framed by the game connection.
  void sendAngle(int code);
  void sendBoost(bool on);
  void sendVictoryMessage(const std::string& text);  // the entry's text, one byte per character
  void onlineDeath(int code);                // final screen of an online game with the death code
  void victoryTaken();                       // the server took the victory message

  // ---- replay of a recording (--replay): fed to gotPacket at the recorded times, with no network
  // Kept across games: a replay resets the game itself as the recording's connections come and go.
  struct Replay {
    bool on = false;             // a recording is loaded (until another start)
    bool done = false;           // played out: the game's clock just runs on
    bool paused = false;
    double speed = 1;            // 1, 2, 4 or 8
    std::vector<uint8_t> file;   // the whole recording, read once
    RecordReader rd;
    Record next;                 // the record to play next, when has_next
    bool has_next = false;
    bool setup_seen = false, saw_death = false;
    ReplayClock clock;           // the game's clock during a replay: recorded time on the game's timeline
    Clock* host = nullptr;       // the frame loop's clock, which paces the replay
    double last_host = 0;
    double base = 0;             // game time of the recording's start
    double pos = 0;              // game time the replay has been paced to
    double last_frame = 0;       // game time of the last frame run
    std::string notice;          // how the replay ended when not as recorded, shown on the title
    bool shown = false;          // the screens show the replay's game, until its title is back or the player plays
    double length_ms = 0;        // recorded time of the last record: where the progress ends
    QuadBatch *badge_batch = nullptr, *badge_panel = nullptr;  // "Replay", paused, speed, progress
    int badge_key = -1;          // what the badge shows, as last drawn
  };
  Replay replay;
  bool replaying() const;  // a recording is playing (not yet played out)
  bool startReplay(const std::string& path);  // read through pf.files; false when there is nothing to replay
  void replayFrame();            // the frame loop's step during a replay, in place of oef
  // Space pause, Right or Up faster, Down slower, Left restart, Escape back to the title.
  void replayKey(const std::string& name, bool down);
  bool replayTakesKeys() const;  // the keys steer the replay, not a game of the player's own
  void replayRestart();
  void replayDeliver(double until);  // the recording up to this game time, its frames run as recorded
  void replayEnd();
  void replayLeave();            // back to the title at once, the replay stopped
  void showReplayNotice();       // on the title: how the replay ended, when it did not end as recorded
  void drawReplayBadge();
  void watchReplayClicked();     // the final screen's "Watch replay": the game just recorded
  void showWatchButton(bool on);

  // ---- input: touches, control modes, fingers, boost
  // One mode-2 touch and its arrow marker; positions relative to the screen centre, game units.
  struct Finger {
    double xx = 0, yy = 0;    // where the arrow should be
    double rx = 0, ry = 0;    // where it is drawn; eases toward xx, yy
    double avx = 0, avy = 0;  // cos and sin of twang at the touch's start, and again at its end
    double ofx = 0, ofy = 0;  // xx, yy at the start
    double sx = 0, sy = 0;    // the touch's starting point
    int64_t touch_id = -1;
    double a = 0;  // opacity, 0 to 0.85
    bool dead = false;        // lifted: the arrow flies off outward and fades
    double dead_fr = 0;       // the fly-off's progress, 0 while held
    bool accel = false;       // the current finger's snake is boosting: the arrow glows
    double accel_a = 0;       // the boost glow's strength, 0 to 1
    double accel_fr = 0;      // the glow's pulse phase, radians
  };
  using FingerPtr = std::shared_ptr<Finger>;

  // A rectangle in game units from the screen's top left; edges count as inside.
  struct TouchRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
  };
  struct TouchRegion;
  // The touch side of a screen button. The button registry keeps one per button in `touch_buttons`
  // (registration order) and calls clearTouchRegion before the button goes away.
  struct TouchButton {
    bool disabled = false;
    double touch_padding = 0;
    std::function<TouchRect()> bounds;  // the button's current bounds in game units
    std::function<void(TouchRegion&)> touchDown, touchMove, touchUp;
  };
  struct TouchRegion {
    TouchButton* btn = nullptr;
    TouchRect rect;
    double start_tm = 0;
    int64_t id = -1;  // the touch that went down on it
    double xx = 0, yy = 0, lx = 0, ly = 0, vx = 0, vy = 0;
    bool inside = false;
  };

  // An on-screen control as the drawing shows it: centre relative to the screen centre.
  struct ControlSprite {
    double x = 0, y = 0, scale = 1, alpha = 1;
    bool visible = false;
  };

  // Per game: the boost and the fingers (each game starts with no touch held and no arrow shown).
  struct InputPerGame {
    bool boosting = false;
    double boost_a = 0;              // boost pad highlight
    bool control_touch_down = false, double_tap_accel = false;
    std::vector<FingerPtr> fingers;  // alive or fading; removal moves the last into the gap
    int finger_count = 0;
    FingerPtr cur_finger;
    bool operator==(const InputPerGame&) const = default;
  };
  // Kept: the control settings, the control point, the pointer and the keys, the touch regions of the
  // buttons, the last tap, the control layout.
  struct Input : InputPerGame {
    double xm = 0, ym = 0;    // control point relative to the screen centre, game units
    double jsx = 0, jsy = 0;  // joystick centre (mode 3)
    double twang = 0;         // target angle of the arrow (mode 2)
    int control_mode = 2;
    bool flipped_controls = false;
    bool had_fingers = false;
    int64_t control_touch_id = -1, boost_touch_id = -1;
    double last_touch_mtm = 0;
    double ltxx = 2147483647, ltyy = 2147483647;  // last tap; 2147483647: no double-tap candidate
    std::vector<TouchButton*> touch_buttons;
    std::vector<TouchRegion> touch_regions;
    // Control centres, game units (the layout fills them; see repositionControls).
    double bsx = 0, bsy = 0;  // boost pad centre
    double mmx = 0, mmy = 0;  // minimap top left corner
    double locu_mtm = 0;      // last move of the own-position marker
    ControlSprite boost_pad{0, 0, 0.4, 0, false};
    ControlSprite joystick_base{0, 0, 0.7, 0.35, false};
    ControlSprite joystick_knob{0, 0, 0.375, 0.35, false};
    ControlSprite flip_marker{0, 0, 0.4, 0.21, false};
    // Desktop: the hovering pointer (mode 4 steers by it) and the held keys.
    bool has_pointer = false;
    double pointer_x = 0, pointer_y = 0;  // game units from the screen's top left
    bool key_left = false, key_right = false, key_boost = false;
    bool key_turning = false;  // a turn key is held; key_ang is the heading it turns
    double key_ang = 0;
    // A game controller: the left stick past its dead zone asks for pad_ang; a boost button is held.
    bool pad_steering = false, pad_boost = false;
    double pad_ang = 0;
  };
  Input input;
  static constexpr int pointer_mode = 4;  // steer toward the hovering pointer; the left button boosts
  static constexpr double key_turn_rate = proto::kPi;  // radians a second while Left or Right is held
  // Touch handlers: id and stage position in pixels.
  void startTouch(int64_t id, double stage_x, double stage_y);
  void trackTouch(int64_t id, double stage_x, double stage_y);
  void endTouch(int64_t id, double stage_x, double stage_y);
  void setTouchRegion(TouchButton& b, const TouchRect& r);
  void clearTouchRegion(TouchButton& b);
  void repositionControls();  // boost pad, joystick and minimap anchors from mww2, mhh2, flipped_controls
  void showControls();        // at game start: what the control mode shows
  void easeFingerArrows();    // once per drawn frame, before the arrows are drawn
  // Where a finger's arrow is drawn and where it points.
  static void fingerArrowPose(const Finger& f, double twang, double& x, double& y, double& ang);
  // Desktop input: every key of the window and the script comes to keyEvent.
  void pointerMoved(double stage_x, double stage_y);
  void keyEvent(const std::string& name, bool down);
  void keySteer();              // per frame: a held turn key turns the wanted heading (or the stick steers)
  void padStick(double x, double y);                   // the left stick's direction is the wanted heading
  void padButton(const std::string& button, bool down);  // "boost", "start" (play), "back" (leave)
  void holdBoost(bool& held, bool down);                 // a key's or button's boost: on while any holds it
  double controlAngle() const;  // the heading the control point asks for now, by mode
  void steerAt(double a);       // puts the control point where the mode reads heading a
  void leaveGame();             // Esc: back to the title as a lost connection does
  void cancelConnecting();      // Esc or Cancel while Play Online waits: the title, working, at once
  bool waitingToPlay() const;   // Play Online was pressed and no game has begun yet
  bool tooShortToBoost() const;
  void setAcceleration(bool on);  // the boost wish: snake_wmd, and offline the snake's accelerating

  // ---- drawing: atlas, pictures, skins, layers and batches, snake and world drawing
  // Kept: the atlas, the layers and every batch, for reuse; a reset only empties the world's batches
  // (clearFoodBatches, clearWorldDrawing).
  struct Box {
    double x1, y1, x2, y2;
  };
  struct Drawing {
    Display* display = nullptr;  // the host's, from the platform
    Assets assets;               // our picture catalogue and the embedded font
    ArtCache art;                // the pictures of an earlier start, during start-up only
    ArtKey art_key;
    std::vector<uint8_t> font_bytes, bold_font_bytes;  // read for the key, until the faces are loaded
    ArtWriter art_out;                                 // the cache's file, until written
    bool art_due = false;
    bool fonts_read = false;
    // The sheets' pixels as packed, only when kept (the --atlas output wants them): the textures are
    // made from the pictures themselves.
    std::vector<Bitmap> texture_sheets;
    bool keep_sheets = false;
    std::vector<Texture*> sprite_textures;
    std::vector<std::unique_ptr<TextureRequest>> textures;
    bool had_textures_before = false;
    static constexpr int chsz = 52;  // glyph cell size
    double chars_lh = 0;             // glyph line height
    std::array<Char, 256> chars{};
    std::vector<PerColor> per_color_imgs;
    // The atlas's pictures, named for what they draw: lbg_t the title backdrop, ksmc_t a body segment's
    // soft ground shadow, flippa_t the flip button's two arrows, kmc_ts[c] the body segment of colour c
    // (kmc_add_ts[c] its blurred glow for boosting).
    TextureRequest *arrow_t = nullptr, *lbg_t = nullptr, *border_t = nullptr, *ksmc_t = nullptr, *eye_t = nullptr,
                   *bgp_t = nullptr, *minimap_t = nullptr, *boost_t = nullptr, *joystick_bg_t = nullptr,
                   *joystick_t = nullptr, *flippa_t = nullptr, *myloc_t = nullptr, *connect_spinner_t = nullptr;
    std::array<TextureRequest*, 26> kmc_ts{}, kmc_add_ts{};
    // Prototypes: stamped into batches; the HUD and title ones are attached to their layers by the screens.
    Image *arrow_ii = nullptr, *arrow_add_ii = nullptr, *lbg_ii = nullptr, *border_ii = nullptr, *eye_ii = nullptr,
          *ksmc_ii = nullptr, *minimap_ii = nullptr, *myloc_ii = nullptr, *boost_ii = nullptr,
          *joystick_bg_ii = nullptr, *joystick_ii = nullptr, *flippa_ii = nullptr, *connect_spinner_ii = nullptr;
    std::array<Image*, 26> kmc_iis{}, kmc_add_iis{};
    Layer* atlas_diag_layer = nullptr;  // non-final builds: the sheets at 1/8 scale
    std::vector<int> text_breaks;       // drawText's wrap scratch, reused
    std::vector<double> text_break_ws;
    // The display layers of the camera table and the world batches in them.
    Layer *all_layer = nullptr, *gameholder_layer = nullptr, *bg_layer = nullptr, *game_layer = nullptr,
          *food_layer = nullptr, *stats_layer = nullptr, *login_layer = nullptr, *skin_layer = nullptr;
    QuadBatch *snake_batch = nullptr, *snake_add_batch = nullptr;
    QuadBatch *arrow_batch = nullptr, *arrow_add_batch = nullptr;
    QuadBatch* bg_batch = nullptr;  // the background tiles, laid out by buildBackground
    std::vector<Segment> segs;      // laid-out body segments, reused
    int sgc = 0;                    // segments allocated in segs
    int sgp = 0;                    // segments in use for the snake being drawn
    std::vector<Box> rest_boxes;    // the layout's bounds of the body's remaining runs, reused
    std::vector<std::unique_ptr<FoodBatch>> food_batches;
    bool has_moving_food = false;
    QuadBatch* moving_food_batch = nullptr;
    bool any_regenerating = false;  // some pellet is still growing
  };
  Drawing draw;
  void startTextures();
  TextureRequest* prepareTexture(Bitmap bm, int sheet = 0);
  bool checkSheetExistence(int sheet);
  void finishTextures();
  // A generated picture: from the art cache when it holds it, else drawn by `make`.
  Bitmap art(std::string_view name, const std::function<Bitmap()>& make);
  // The same made into a texture request; a first start's picture goes to the file from the request.
  TextureRequest* artTexture(std::string_view name, const std::function<Bitmap()>& make);
  void loadArtCache();  // with the faces' bytes, which key it and which buildTextures then loads
  void finishArtCache();  // ends start-up's use of the cache; what had to be drawn waits for writeArtCache
  // Writes the cache the first start made: the host calls it once the first title frame is shown, as
  // the file is megabytes.
  void writeArtCache();
  Bitmap sheetImage(int sheet) const;  // a kept sheet at its full size; empty when not kept
  void prepareGlyphs();
  void makeImagePrototypes();
  // Appends the text's glyph quads to the batch; returns the laid-out width and height.
  std::pair<double, double> drawText(std::string_view text, QuadBatch* batch, double x, double y, double size = 12,
                                     int color = 0x000000, double alpha = 1, int align = 0,
                                     double max_w = 2147483647, bool wrap = false);
  int segmentColor(const Snake& s, int j) const;  // pattern colour of body segment j (head 0)
  void settleFood(Food& f);              // a pellet is fully grown: into its sector's static batch
  void unlinkFood(Food& f);              // a pellet leaves its static batch (eaten or removed)
  void queueMovingFood(const Food& f);   // a growing or eaten pellet, drawn this frame
  void queueMovingPrey(const Prey& p);   // a prey, drawn this frame
  void buildWorldLayers();
  void buildBackground();         // tiles covering the screen at the 599 x 519 pitch
  void applyLayers();             // camera transform values onto the layers
  void attachHudImages();         // the control and minimap prototypes into their layers
  void applyHud();                // control state onto their images
  Texture* atlasTexture() const;  // sheet 0; null before the textures are made
  double shortAngle(double dx, double dy) const;  // table lookup for short vectors
  int layoutSnake(Snake& s);      // segments of one snake into segs[0..count-1]; returns count
  static int segmentCap(const Snake& s, double sep);  // most body segments layoutSnake places for s
  void drawSnakes();  // the snakes in view (iiv, from the camera step)
  const Image* foodImage(int cv) const;
  FoodBatch* batchForSector(int sx, int sy);
  void addToBatch(FoodBatch& b, const Food& f);
  void foodBatchVisibility();
  void rebuildFoodBatches();
  bool borderInView() const;
  void drawBorder();
  void drawFingers();

  // ---- HUD: leaderboard, record, length and rank, minimap marker
  // The boards as data, as the leaderboard and record messages (or offline play) give them; the HUD
  // lays them out into texts once a frame.
  struct HudRow {
    int n = 0;           // place, 1 at the top
    std::string name;    // as shown: filtered, or the player's own nickname on its own row
    int64_t length = 0;
    int color = 0;       // 24-bit
    bool own = false;    // the player's row
  };
  struct HudRows {
    std::vector<HudRow> board;  // the first board_count rows; the rest keep their strings for the next board
    int board_count = 0;
    int64_t record_length = 0;  // the day's longest; nothing shows at 0 or less
    std::string record_name, record_message;  // filtered
    bool board_changed = false, record_changed = false;  // since the HUD last laid them out
    HudRow& addRow() {
      if (board_count == static_cast<int>(board.size())) board.emplace_back();
      return board[static_cast<size_t>(board_count++)];
    }
  };
  // Texts of the heads-up boards as laid out: what was drawn into the leaderboard and record batches.
  struct HudText {
    std::string text;
    double x = 0, y = 0, size = 12;
    int color = 0;
    double alpha = 1;
    int align = 0;  // 0 left, 1 centre, 2 right
    double max_w = 2147483647;
    bool wrap = false;
  };
  // Per game: the player's rank.
  struct HudPerGame {
    int rank = 0, snake_count = 0;  // the player's rank among snake_count players
    bool operator==(const HudPerGame&) const = default;
  };
  // Kept: the boards' rows, batches and layout; the leaderboard and length texts are emptied with their
  // batches by clearWorldDrawing, the record stays until the server sends another.
  struct Hud : HudPerGame {
    HudRows rows;
    std::vector<HudText> highscore_texts, victor_texts;
    QuadBatch *highscore_batch = nullptr, *victor_batch = nullptr, *length_batch = nullptr;
    std::string length_text, rank_text;
    QuadBatch *highscore_panel = nullptr, *victor_panel = nullptr;  // backdrops, under their texts
    double scale = 1;                  // hudScale() as last laid out
    double victor_scale = 1;           // the record's: smaller when it would reach the leaderboard
    std::array<float, 4> panel_boxes[2]{};  // the text boxes the backdrops were last fitted to
    double cap_frac = 0;               // capital height per unit of text size, from the glyph set
    double myloc_x = 0, myloc_y = 0;   // own-position marker on the minimap
    bool force_myloc_move = false;
  };
  Hud hud;
  double hudScale() const;  // how much the heads-up texts grow so their capitals stand about 2 mm tall
  bool isPhone() const;     // the screen is a phone's, by its size in inches
  static constexpr double kPhoneBoardShare = 0.25;  // of a phone screen's width, at most, per board
  void drawHudPanels();     // the translucent backdrops behind the leaderboard and the record
  void layoutHud();         // the boards' corners and scales, from the layout and hudScale()
  void clearLeaderboard();  // rows, texts and batch, at a reset
  void layOutHudBoards();   // the changed boards' rows into texts and their batches, once a frame
  void drawLengthAndRank();

  // ---- sound: clips synthesised at start-up, started by what happens in the game (kept across games)
  struct Sound {
    int eat = -1, boost = -1, death = -1, click = -1, victory = -1;  // clip ids; -1 without audio
    bool muted = false;     // the setting "sound" is "off"
    int eats = 0;           // eating sounds started this frame
    double boost_gain = 0;  // the boost loop's gain as last set
    std::array<const char*, 8> played{};  // names of the sounds started since the last trace line
    int played_count = 0;
  };
  Sound sound;
  void buildSounds();
  void playSound(int clip, const char* name, double gain, double rate = 1);
  void eatSound(double sz);  // the player's snake ate a pellet of this size
  void soundStep();          // per frame: the boost loop follows the player's boosting
  void setMuted(bool muted);

  // ---- screens: layout, buttons, title and final screens, skin chooser, victory, app entry
  // A screen button: `ii` is what is shown and hit-tested; text buttons also have a holder (moved, shown
  // and hidden by the screens), a label batch and the pill image up1 with its texture.
  struct Btn {
    Image* ii = nullptr;
    Layer* layer = nullptr;
    Layer* holder = nullptr;
    QuadBatch* text_qb = nullptr;
    Image* up1 = nullptr;
    Texture* txr = nullptr;
    std::vector<Image*> colorable;
    double touch_padding = 0;
    std::function<void()> clicked;
    bool disabled = false, down = false;
    double uv = 1, wuv = 1;  // shown brightness; the brightness it eases toward
    double w = 0, h = 0;  // size of ii before scaling: its region, or the stand-in size without a display
    TouchButton tb;
  };
  // Kept: every screen and button; the play flow moves the screens itself.
  struct Screens {
    std::vector<std::unique_ptr<Btn>> btns;
    std::vector<Btn*> down_btns;
    Btn *playbtn = nullptr, *offlinebtn = nullptr, *skinbtn = nullptr, *ratebtn = nullptr, *sharebtn = nullptr,
        *savemsgbtn = nullptr, *prevskinbtn = nullptr, *nextskinbtn = nullptr, *skinokbtn = nullptr;
    Btn* watchbtn = nullptr;  // final screen of an online game: plays its recording
    Btn *steerbtn = nullptr, *mutebtn = nullptr;  // title: control mode and sound; they follow playbtn's state
    std::vector<std::unique_ptr<Layer>> own_layers;  // stand-ins while there is no display (tests)
    std::vector<std::unique_ptr<Image>> own_images;
    std::vector<std::unique_ptr<QuadBatch>> own_batches;
    double ww = 0, hh = 0;           // stage size in pixels
    bool has_generic_share = false;
    // Title and final screens.
    Image* logo_ii = nullptr;
    QuadBatch* final_text_batch = nullptr;
    std::string final_line1, final_line2;  // the final screen's texts as drawn
    QuadBatch* title_msg_batch = nullptr;
    std::string title_message;             // the notice on the title as drawn; empty when none
    bool logo_small = false;  // the first game has ended: the title image stays small
    double logo_ink_w = 0;    // the logo's lettering (its glow left out), in the picture's pixels
    bool left_by_key = false;  // the player left the game: the title comes back without a notice
    Btn* cancelbtn = nullptr;  // shown while Play Online waits for a server
    std::unique_ptr<TextFields> own_text_fields;  // when the host has no overlay
    TextFields* tfs = nullptr;
    TextField *nick_tf = nullptr, *victory_tf = nullptr;
    static constexpr double nick_w = 180, nick_h = 50, victory_w = 530, victory_h = 50;
    static constexpr const char* nick_ph = "Nickname";
    static constexpr const char* vic_ph = "You are today's champion! Enter your victory message for all to see!";
    bool want_ad = false;
    double rate_a = 0;   // the rate button's fade-in
    double jcfr = 0;     // join progress: the title zooming away, 0 to 1
    // Skin chooser.
    bool choosing_skin = false;
    bool ending_skin = false;
    double cska = 0;     // skin chooser fade, 0 to 1
    // Victory message and sharing.
    bool want_victory_message = false;
    int want_hide_victory = 0;
    double hvfr = 0;     // victory entry hiding progress
    std::string victory_sent;  // the message as it went to the server
    int victory_sends = 0;
  };
  Screens screens;
  void makeBtn(Btn& b);  // registers (and from then on owns) a button made with new
  Btn* makeTextBtn(Layer* layer, const std::string& text, uint32_t color = 0xFFFFFF, double size = 21,
                   uint32_t top = 0x76DCA1, uint32_t bottom = 0x387155, double height = 52, double padding = 35,
                   double text_shift = 0);
  Btn* makeImageBtn(Layer* layer, const std::string& picture, double scale);
  void enable(Btn* b);
  void disable(Btn* b);
  void showBtn(Btn* b, bool on);   // through the holder for text buttons
  void setBtnAlpha(Btn* b, double a);
  TouchRect btnBounds(const Btn& b) const;  // game units from the screen's top left
  Layer* newSprite(Layer* parent);
  Image* newImageOn(Layer* parent, Texture* t, double w, double h);
  QuadBatch* newBatchOn(Layer* parent);
  void grsz();  // stage size from the display
  void onStageActive();
  void onStageDeactivate();
  std::string nickText() const;  // what the login sends: the nickname field's text, the placeholder counting as empty
  void rememberNick();           // the field's nickname as the setting "nickname"
  void restoreNick();            // the stored nickname back in the field
  void showGame();
  void showFinalScreen(bool online = false, int code = 0);
  void playOnlineClicked();
  void playOfflineClicked();
  void rateClicked();
  void setFieldsFade(double scale, double alpha);
  void titleBack();     // title controls put back for a fade-in, as after the skin chooser
  void titleControlsBack();  // spinner hidden, every title button working
  void showTitleMessage(const std::string& text);  // a short notice in the spinner's place
  void clearTitleMessage();
  void recoverTitle();  // a game that ended without a death message brings the title back
  void changeSkinClicked();
  void stepSkin(int d);
  void skinOkClicked();
  void showVictoryScreen();
  void saveMessageClicked();
  void victoryConfirmed();  // death message code 2
  void shareClicked();
  static std::string shareText2(double final_score);
  void steerClicked();     // the next control mode, stored as "control_mode"
  void muteClicked();
  void showTitleExtras();  // the steer and mute buttons' pictures and state
  void stageResized();     // the window changed size: scale and layout again
  void fitLogo();          // the logo at its size, smaller where the screen is too narrow for it

  // ---- offline world and computer snakes
  struct OfflineCounts {
    long bots_created = 0, bot_attempts = 0, bot_deaths = 0, edge_deaths = 0, bots_dropped = 0;
    long pellets_eaten = 0, player_deaths = 0, foods_made = 0, hunts = 0;
  };
  // Kept: playOffline sets up each offline game (the made-up leaderboard lives for the run).
  struct Offline {
    std::vector<std::string> fake_names;  // bot names not yet given out
    std::vector<FakeTopEntry> fake_top;   // the made-up leaderboard
    int fake_me = -1;  // index of the player's own entry in fake_top
    double lspfmtm = 0;   // last 100 ms world step
    double lcfsbtm = 0;   // last removal of far computer snakes
    double lfhsutm = 0;   // last player count and leaderboard update
    double last_fake_snake_creation_tm = 0, allow_violence_after_tm = 0;
    double off_lsxm = 0, off_lsym = 0;  // control point last turned into a heading offline
    std::vector<int> fake_order;         // fake_top indices sorted by v, ascending; fake_me keeps its index
    // Scratch for laying out a computer snake before it is known to fit (no allocation on failure).
    std::array<double, 71> bot_px{}, bot_py{}, bot_ebx{}, bot_eby{};
    OfflineCounts off_counts;  // for diagnostics and the soak
    // Every pellet offline play made; one that nothing else holds any more is reused, so steady play
    // allocates no pellets.
    std::vector<FoodPtr> off_food_pool;
    size_t off_food_cursor = 0;
  };
  Offline offline;
  void playOffline();                      // the offline start
  void offlineSteer();
  void offlineFoodSupply();
  void offlineBoard();                     // player count, drift, rank, the board's rows
  void offlineEat(const SnakePtr& s);
  void offlineBoostCost(Snake& s);
  void offlineSpeed(Snake& s);
  void offlineFoodAt(double x, double y, double sz, bool fast, int cv);  // dropped beyond grd98
  void bodyToFood(Snake& s);
  void removeFarSnakes();
  void createFakeSnake();
  void fakeSnakeBehaviour(Snake& s);
  void offlineSnakeStep(Snake& s);  // collision, edge and local body step, right after the head moved

  // ---- start-up and frame loop
  void rootCreated();
  void oef();
  void resetGame();

  // Start-up steps that later subsystems fill.
  void registerTouchHandlers();   // input
  void buildTextFields();         // ui: nickname and victory fields
  void createDisplay();           // render
  void registerLifecycle();       // ui: foreground and background
  void loadWordFilters();         // net
  void loadIPfile();              // net
  void buildTextures();           // render
  void readControlSettings();     // input
  int storedControlMode();        // input: the mode the settings ask for (the current one when they ask none)
  void buildScreens();            // ui
  void resize();                  // ui

  // Pieces of resetGame that belong to other subsystems (the rest is each group's per-game part).
  void dropConnection();          // net
  void clearFoodBatches();        // render
  void clearWorldDrawing();       // render

  // ---- frame stages
  // The stages of oef, in the order it runs them, with the folder that defines each; "model" stages are
  // the model's (core/model.h), and a stage declared elsewhere in this file is named in a comment.
  //   frameClock          model    the wall clock's step into vfr, in 8 ms ticks (x1.3 offline);
  //                                a recording notes the frame
  //   lagFactor           model    vfr and etm slowed while a ping goes unanswered, eased back after
  //   tickCounters        model    whole ticks crossed this frame (vfrb, and vfrb2 at double rate)
  void fadeControls();            // input    boost pad glow, and the finger arrows fading in and out
  void skinChooserFade();         // ui       the chooser's layer fades in, or out and resets the game
  //   flushSettings       model    the store written a second after its first unsaved change
  //   netLogCounts        net      the count of log lines a flood of messages held back
  //   the pause gate               in the background the frame stops here (vfr cleared)
  void connectionWaits();         // net      waiting for the list, the connect time-out, giving up
  void skinChooserWave();         // ui       the preview snake's wave
  //   external_oef        app      the host's own per-frame hook
  void buttonFades();             // ui       pressed buttons ease back to full brightness
  void textLimits();              // ui       field lengths capped; the rate button fades in
  void victoryHiding();           // ui       the sent victory entry fades, the title comes back
  void livenessPing();            // net      a ping every 300 ms with one outstanding
  void titleFadeOut();            // ui       the title zooms away as a game begins
  void deathTransition();         // ui       1600 ms after the death: the ad, then the title fades in
  void deferredClose();           // net      once the title is back after a death: socket closed, world reset
  void playerMarkers();           // render, model  the minimap marker, the own nickname's fade
  void moveMinimapMarker();       // render   at most once a second
  //   ownNameFade         model    the player's own nickname fades after a while
  //   etmDecay            model    the time excess decays by the ticks crossed
  //   keySteer            input    a held turn key turns the wanted heading
  // Unless the skin chooser is open, one of the two world steps, then every snake's update:
  void offlineStep();             // offline  steering, food supply, computer snakes, the made-up board
  void steeringStep();            // net      the wanted angle and boost sent when they changed
  //   updateSnakesWith    model    heads move and bodies smooth; offline, offlineSnakeStep right
  //                                after each head's move (collision, edge, body step)
  //   updatePreys         model    prey turn and move; eaten ones fly into their eater
  //   updateFoods         model    pellets grow, eaten ones fly into their eater; marks for the drawing
  void takeFoodMarks();           // render   what the food update marked, into the batches
  //   soundStep           audio    the boost loop follows the player's boosting; vfr cleared after
  void redraw();                  // game     the camera, the in-view marks, then the world drawn
  //   updateCamera        model    zoom, follow, background offset, the view's rectangles
  //   markSnakesInView    model    which snakes the body rectangle shows (iiv), while the world is drawn
  void drawWorld();               // render   food, fingers, snakes, border, HUD, layer transforms

  // ---- network log
  // Lines a server can cause at any rate: a few a second per kind, then one line with the count.
  enum NetLogKind { filtered_log, setup_log, socket_log, net_log_kinds };
  void netLog(NetLogKind kind, const std::string& line);
  void netLogCounts();  // the count of each kind whose second is over; once a frame
};

}  // namespace vormel
