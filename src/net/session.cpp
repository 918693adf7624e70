// Session: connect, login, time-out and retry, liveness ping, deferred close; the two downloads, the
// cluster probes and the server choice.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "build_config.h"
#include "core/util.h"
#include "game/main.h"
#include "proto/wire.h"

namespace vormel {

namespace {
// Shortest text that reads back as the same number ("80", "77.5").
std::string num(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("NaN");
}

constexpr double kConnectTimeoutMs = 2700;
// How long a tap on Play Online may go without a game before the title offers its buttons again.
constexpr double kGiveUpMs = 15000;
// How often a missing server list is asked for again while a play request waits.
constexpr double kListRetryMs = 3000;
constexpr double kPingEveryMs = 300;
// A game connection that brings nothing at all for this long is taken as lost: far above any pause of a
// working server, which answers a ping every 300 ms and streams the world between.
constexpr double kSilentMs = 10000;
constexpr int kClientVersion = 7;
constexpr uint8_t kProbeByte = 112;
}  // namespace

// ---- downloads

std::string Main::webUrl(const std::string& path) const {
  // Trailing slashes go because the paths passed in start with one.
  std::string base = pf.web_host.empty() ? std::string(VORMEL_WEB_HOST) : pf.web_host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

void Main::loadWordFilters() {
  if (!pf.http) return;
  net.filters_dl.http = pf.http;
  net.filters_dl.id = pf.http->get(
      webUrl("/filters.txt"),
      [this](const std::string& body) {
        net.filters_dl.id = 0;
        gotFilters(body);
      },
      [this](const std::string& event) {
        net.filters_dl.id = 0;
        log("filters.txt download failed: " + event);
      });
}

void Main::loadIPfile() {
  // The id is nonzero while a request runs; both callbacks reset it to 0, without which no later
  // request would start.
  if (!pf.http || net.ip_dl.id) return;  // one request at a time
  net.ip_request_mtm = pf.clock->now();
  net.ip_dl.http = pf.http;
  net.ip_dl.id = pf.http->get(
      webUrl("/servers.txt"),
      [this](const std::string& body) {
        net.ip_dl.id = 0;
        gotIPfile(body);
      },
      [this](const std::string& event) {
        net.ip_dl.id = 0;
        log("servers.txt download failed: " + event);
      });
}

void Main::gotFilters(const std::string& text) { parseWordFilters(net.word_filters, text); }

bool Main::gdnm(std::string_view name) const { return vormel::gdnm(net.word_filters, name); }

// ---- server list and clusters

void Main::gotIPfile(const std::string& text) {
  // An empty body leaves the earlier list and its clusters in use.
  if (text.empty()) return;
  DecodedServerList list = decodeServerList(text);
  // bso points into sos, so it is cleared before the records it may refer to are destroyed.
  net.bso = nullptr;
  net.clus.clear();  // drops any probes of an earlier list
  net.sos.clear();
  net.allow_ads = list.allow_ads;
  for (ListedServer& v : list.servers) {
    auto s = std::make_unique<ServerRec>();
    s->ip = std::move(v.ip);
    s->po = v.po;
    s->ac = v.ac;
    s->wg = v.ac + 5;
    s->clu = v.clu;
    // clus is indexed by cluster number, so unused numbers leave null entries that every loop over
    // it has to skip.
    if (static_cast<size_t>(s->clu) >= net.clus.size()) net.clus.resize(static_cast<size_t>(s->clu) + 1);
    auto& c = net.clus[static_cast<size_t>(s->clu)];
    if (!c) {
      c = std::make_unique<ClusterRec>();
      c->clu = s->clu;
    }
    // Servers and clusters point at each other with raw pointers. These stay valid when the
    // vectors grow or are sorted, because the vectors hold unique_ptrs and the records themselves
    // do not move.
    s->cluo = c.get();
    c->swg += s->wg;
    c->sos.push_back(s.get());
    net.sos.push_back(std::move(s));
  }
  for (size_t i = net.sos.size(); i-- > 0;) {
    ServerRec& s = *net.sos[i];
    auto& sis = s.cluo->sis;
    if (std::find(sis.begin(), sis.end(), s.ip) == sis.end()) sis.push_back(s.ip);
  }
  startProbes();
}

void Main::startProbes() {
  for (size_t n = net.clus.size(); n-- > 0;) {
    ClusterRec* c = net.clus[n].get();
    if (!c || c->sis.empty()) continue;
    // One address stands for the whole cluster, drawn at random. The min keeps the index inside
    // the vector.
    size_t k = std::min(c->sis.size() - 1, static_cast<size_t>(clampFloor(rnd() * double(c->sis.size()))));
    auto ps = ZarnSocket::make(pf.net, pf.log);
    // Close and error keep their default callbacks: a probe that fails only logs.
    ps->onConnect = [this](ZarnSocket& z) { probeConnected(z); };
    ps->receive = [this](ZarnSocket& z, std::span<const uint8_t> m) { probeReceive(z, m); };
    // Stored before connecting, since probeOwner recognises a probe only by the socket its cluster
    // holds.
    c->ps = ps;
    ps->connect(c->sis[k], pf.probe_port);
  }
}

namespace {
// Finds the cluster by socket address. Null means that the probe is no longer held, as after a new
// list has replaced the clusters.
ClusterRec* probeOwner(std::vector<std::unique_ptr<ClusterRec>>& clus, ZarnSocket& z) {
  for (auto& c : clus)
    if (c && c->ps.get() == &z) return c.get();
  return nullptr;
}
}  // namespace

void Main::probeConnected(ZarnSocket& z) {
  ClusterRec* c = probeOwner(net.clus, z);
  if (!c) {
    z.close();
    return;
  }
  // Timing starts once the connection stands, so the time to connect is not part of the first
  // round trip.
  c->stm = pf.clock->now();
  uint8_t p = kProbeByte;
  z.sendBytes({&p, 1});
}

void Main::probeReceive(ZarnSocket& z, std::span<const uint8_t> m) {
  if (m.empty() || m[0] != kProbeByte) return;
  ClusterRec* c = probeOwner(net.clus, z);
  if (!c) return;
  double now = pf.clock->now();
  double t = now - c->stm;
  c->ptms.push_back(t);
  log(" ping time for cluster " + std::to_string(c->clu) + ": " + num(t));
  // Each answer sends the next probe byte until three times are in, and stm restarts with each
  // send.
  if (c->ptms.size() < 3) {
    c->stm = now;
    uint8_t p = kProbeByte;
    z.sendBytes({&p, 1});
    return;
  }
  if (net.waiting_for_sos && net.sos_ready_after_mtm == -1) net.sos_ready_after_mtm = now + 1300;
  auto probe = std::move(c->ps);  // the transport keeps it alive until this frame's delivery returns
  probe->close();
}

namespace {

// A cluster's ping figure: the mean of its times with the best one counted twice.
double clusterFigure(const ClusterRec& c) {
  double sum = 0, low = c.ptms[0];
  for (double t : c.ptms) {
    sum += t;
    low = std::min(low, t);
  }
  return (sum + low) / double(c.ptms.size() + 1);
}

// Gives every server its cluster's figure (servers of clusters never pinged keep a very long one) and
// returns the pinged cluster with the lowest.
ClusterRec* bestCluster(Main& m) {
  for (auto& s : m.net.sos) s->ptm = 9999999;
  ClusterRec* best = nullptr;
  double best_ptm = 99999999;
  for (size_t n = m.net.clus.size(); n-- > 0;) {
    ClusterRec* c = m.net.clus[n].get();
    if (!c || c->ptms.empty()) continue;
    double fig = clusterFigure(*c);
    m.log("cluster " + std::to_string(c->clu) + " ping time: " + num(fig));
    if (fig < best_ptm) {
      best_ptm = fig;
      best = c;
    }
    for (ServerRec* s : c->sos) s->ptm = fig;
  }
  return best;
}

// One draw inside a cluster, weighted by the servers' weights; a tainted server drawn is no pick.
ServerRec* drawServer(Main& m, ClusterRec& c) {
  double run = 0;
  for (ServerRec* s : c.sos) {
    run += c.swg > 0 ? s->wg / c.swg : 0;
    s->ptv = run;
  }
  c.sos.back()->ptv = 1;
  double v = m.rnd();
  ServerRec* drawn = c.sos.front();
  for (ServerRec* s : c.sos)
    if (!s->tainted && s->ptv > v) {
      drawn = s;
      break;
    }
  return drawn->tainted ? nullptr : drawn;
}

// No draw found one: a random server of the list sorted by port, then the last untainted one with as
// good a ping figure and more than 20 players.
ServerRec* fallbackServer(Main& m) {
  auto& sos = m.net.sos;
  std::stable_sort(sos.begin(), sos.end(), [](auto& a, auto& b) { return a->po < b->po; });
  size_t k = std::min(sos.size() - 1, static_cast<size_t>(clampFloor(m.rnd() * double(sos.size()))));
  ServerRec* pick = sos[k].get();
  for (size_t i = sos.size(); i-- > 0;) {
    ServerRec* s = sos[i].get();
    if (!s->tainted && s->ptm <= pick->ptm && s->ac > 20) pick = s;
  }
  return pick;
}

}  // namespace

ServerRec* Main::chooseServer() {
  if (net.sos.empty()) return nullptr;
  ClusterRec* best = bestCluster(*this);
  ServerRec* pick = nullptr;
  if (best && !best->sos.empty()) {
    for (int draw = 0; draw < 50 && !pick; draw++) pick = drawServer(*this, *best);
    if (pick) log("using fbso");
  }
  if (!pick) pick = fallbackServer(*this);
  net.bso = pick;
  log("connection to " + pick->ip + " on port " + std::to_string(pick->po) + " (cluster " +
      std::to_string(pick->clu) + ")");
  return pick;
}

// ---- session

void Main::connect() {
  if (net.sos.empty()) {
    if (!net.waiting_for_sos) {
      net.waiting_for_sos = true;
      net.sos_ready_after_mtm = -1;
    }
    return;
  }
  net.waiting_for_sos = false;
  net.sos_ready_after_mtm = -1;
  resetGame();
  net.connecting = true;
  net.start_connect_mtm = pf.clock->now();
  dropConnection();
  net.ws = ZarnSocket::make(pf.net, pf.log);
  net.ws->onConnect = [this](ZarnSocket& z) { wsConnected(z); };
  net.ws->onClose = [this](ZarnSocket& z) { wsClosed(z); };
  net.ws->onError = [this](ZarnSocket& z, const std::string& e) { wsError(z, e); };
  net.ws->receive = [this](ZarnSocket&, std::span<const uint8_t> m) {
    net.last_data_mtm = pf.clock->now();
    gotPacket(m.data(), m.size());
  };
  ServerRec* s = chooseServer();
  net.ws->connect(s->ip, s->po);
}

void Main::playOnline() {
  net.play_request_mtm = pf.clock->now();
  if (net.downloads_deferred) {
    net.downloads_deferred = false;
    loadWordFilters();
    loadIPfile();
  }
  // The start-up request failed or brought no server: a tap asks again at once.
  if (net.sos.empty() && net.ip_request_mtm != -1) loadIPfile();
  connect();
}

void Main::giveUpConnecting() {
  log("no game server answered within " + num(kGiveUpMs) + " ms: title buttons back");
  // All the waiting states are cleared together; one left set would let connectionWaits start
  // another attempt behind the title screen.
  net.play_request_mtm = -1;
  net.waiting_for_sos = false;
  net.sos_ready_after_mtm = -1;
  net.connecting = false;
  dropConnection();
  titleControlsBack();
  showTitleMessage("Can't reach the game servers. Check your connection and try again.");
}

bool Main::waitingToPlay() const {
  return !world.playing && !replaying() && (net.waiting_for_sos || net.connecting || net.play_request_mtm != -1);
}

void Main::cancelConnecting() {
  if (!waitingToPlay()) return;
  log("connecting cancelled: title buttons back");
  net.play_request_mtm = -1;
  net.waiting_for_sos = false;
  net.sos_ready_after_mtm = -1;
  net.connecting = false;
  resetGame();
  if (draw.minimap_ii) draw.minimap_ii->visible = false;
  if (draw.myloc_ii) draw.myloc_ii->visible = false;
  titleControlsBack();
}

void Main::dropConnection() {
  // Ended first, so the end record is added before the socket is closed.
  endRecording();
  // Dropped before it is closed, so its onClose is that of a replaced socket.
  if (auto old = std::move(net.ws)) old->close();
}

void Main::wsConnected(ZarnSocket& z) {
  if (&z != net.ws.get()) return;
  net.last_data_mtm = pf.clock->now();
  std::string nick = nickText();
  if (nick.size() > 24) nick.resize(24);
  net.my_nick = nick;
  std::string skin_text = getSo("snakercv");
  int skin = 0;
  if (isSkinText(skin_text)) {
    double d = 0;
    std::from_chars(skin_text.data(), skin_text.data() + skin_text.size(), d);
    skin = static_cast<int>(wrapTrunc32(d) & 255u);
  } else {
    skin = std::min(8, clampFloor(rnd() * 9));
  }
  std::vector<uint8_t> login = {proto::kLogin, kClientVersion, static_cast<uint8_t>(skin)};
  if (gdnm(net.my_nick))
    for (char ch : net.my_nick) login.push_back(static_cast<uint8_t>(ch));
  beginRecording(skin);
  sendBytes(login.data(), login.size());
  showGame();
}

void Main::wsClosed(ZarnSocket& z) {
  // A close before the game is connected changes nothing here: connecting stays set and the
  // time-out in connectionWaits tries another server.
  if (&z != net.ws.get() || !net.connected) return;
  net.connected = false;
  resetGame();
}

void Main::wsError(ZarnSocket&, const std::string& event) { netLog(socket_log, "what? " + event); }

// ---- per-frame checks

namespace {
// A stopped server or a dead path closes nothing: without this the game would lag on for ever, and a
// phone has no Esc to leave it.
bool silentServer(Main& m) {
  if (!m.net.connected || !m.net.ws || m.pf.clock->now() - m.net.last_data_mtm <= kSilentMs) return false;
  m.log("nothing from the game server for " + num(kSilentMs) + " ms: connection lost");
  m.net.connected = false;
  m.resetGame();
  return true;
}
}  // namespace

void Main::connectionWaits() {
  if (replaying()) return;  // a replay has no server to wait for
  if (silentServer(*this)) return;
  if (net.connected) net.play_request_mtm = -1;
  if (net.play_request_mtm != -1 && (net.waiting_for_sos || net.connecting) &&
      clock.ctm - net.play_request_mtm > kGiveUpMs) {
    giveUpConnecting();
    return;
  }
  if (net.waiting_for_sos && net.sos.empty() && net.ip_request_mtm != -1 &&
      clock.ctm - net.ip_request_mtm >= kListRetryMs)
    loadIPfile();
  if (net.waiting_for_sos && clock.ctm > net.sos_ready_after_mtm && !net.connecting && !net.connected) connect();
  if (net.connecting && clock.ctm - net.start_connect_mtm > kConnectTimeoutMs) {
    if (net.bso) net.bso->tainted = true;
    connect();
  }
}

void Main::livenessPing() {
  if (replaying() || replay.shown) return;  // the recorded pings play instead, and answer themselves
  if (screens.choosing_skin || !net.connected || net.wfpr || clock.ctm - net.last_ping_mtm <= kPingEveryMs) return;
  net.last_ping_mtm = clock.ctm;
  net.wfpr = true;
  uint8_t b = net.protocol_version >= 5 ? proto::kPing : proto::kPingOld;
  sendBytes(&b, 1);
}

void Main::deferredClose() {
  // The request stays pending until dead_mtm is back at -1.
  if (!net.want_close_socket || world.dead_mtm != -1) return;
  net.want_close_socket = false;
  if (net.ws) {
    dropConnection();
    // Cleared by hand, because wsClosed ignores the socket that dropConnection has already taken
    // out of net.ws.
    net.connected = false;
    world.playing = false;
  }
  resetGame();
}

void Main::sendBytes(const uint8_t* data, size_t len) {
  // Client messages pass through here on their way out, so this one line puts them into the
  // recording, stamped with the time of sending.
  if (net.rec.on) net.rec.add(rec::client, pf.clock->now(), data, len);
  if (net.ws) net.ws->sendBytes({data, len});
}

void Main::setPrefixWidth(int w) {
  if (net.ws) net.ws->hbc = w;
}

// ---- recording

void Main::beginRecording(int skin) {
  // An earlier recording is finished before create is called, since both may use the same path.
  endRecording();
  if (!pf.files || pf.record_path.empty()) return;
  auto f = pf.files->create(pf.record_path);
  if (!f) {
    log("cannot record to " + pf.record_path);
    return;
  }
  RecordHeader h;
  // The setup message has not come yet at login; Recorder::setProtocol can fill this in while the
  // header is still in the buffer.
  h.protocol_version = 0;
  h.screen_w = pf.screen_w;
  h.screen_h = pf.screen_h;
  h.nick = net.my_nick;
  h.skin = skin;
  h.start_ms = pf.clock->now();
  net.rec.begin(std::move(f), h);
}

// Also reached through dropConnection when nothing is being recorded, so Recorder::end has to
// accept that. writeRecording follows to log a cut or failure from the last write.
void Main::endRecording() {
  net.rec.end(pf.clock->now());
  writeRecording();
}

void Main::writeRecording() {
  net.rec.drain(pf.clock->now());
  if ((net.rec.cut || net.rec.failed) && !net.rec.reported) {
    net.rec.reported = true;
    log(net.rec.failed ? "the recording could not be written to " + pf.record_path
                       : "recording cut at 64 MB: " + pf.record_path);
  }
}

}  // namespace vormel
