// The live status page: polls status.json about twice a second and draws it. Names and messages come
// from players, so they reach the page only through textContent and the canvas's fillText.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const map = $('map');
  const ctx = map.getContext('2d');
  const heat = document.createElement('canvas');
  const hctx = heat.getContext('2d');
  let last = null;

  const num = (v) => (typeof v === 'number' && isFinite(v) ? v : 0);
  const str = (v) => (typeof v === 'string' ? v : '');
  const whole = (v) => Math.round(num(v)).toLocaleString('en-US');

  function rate(v, unit) {
    v = num(v);
    if (v >= 1e6) return (v / 1e6).toFixed(1) + ' M' + unit;
    if (v >= 1e3) return (v / 1e3).toFixed(1) + ' k' + unit;
    return Math.round(v) + ' ' + unit;
  }

  function since(s) {
    s = Math.floor(num(s));
    const d = Math.floor(s / 86400), h = Math.floor(s / 3600) % 24, m = Math.floor(s / 60) % 60;
    if (d) return d + ' d ' + h + ' h';
    if (h) return h + ' h ' + String(m).padStart(2, '0') + ' min';
    if (m) return m + ' min ' + String(s % 60).padStart(2, '0') + ' s';
    return s + ' s';
  }

  function set(id, text, warn) {
    const el = $(id);
    el.textContent = text;
    if (warn !== undefined) el.classList.toggle('warn', !!warn);
  }

  function colourOf(c) {
    return /^#[0-9a-f]{6}$/.test(str(c)) ? c : '#ffffff';
  }

  function showBoard(rows) {
    const ol = $('board');
    const items = [];
    for (const r of Array.isArray(rows) ? rows : []) {
      const li = document.createElement('li');
      li.className = r.bot ? 'bot' : 'player';
      li.style.color = colourOf(r.colour);
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = str(r.name) || (r.bot ? '' : '(no name)');
      const tag = document.createElement('span');
      tag.className = 'tag';
      tag.textContent = r.bot ? 'bot' : '';
      const len = document.createElement('span');
      len.className = 'len';
      len.textContent = whole(r.length);
      li.append(name, tag, len);
      items.push(li);
    }
    ol.replaceChildren(...items);
  }

  // "1 player", "2 players": the noun agrees with its number.
  const noun = (n, one, many) => (Math.round(num(n)) === 1 ? one : many);

  function showPlayers(rows) {
    const items = [];
    for (const r of Array.isArray(rows) ? rows : []) {
      const li = document.createElement('li');
      li.className = 'player';
      li.style.color = colourOf(r.colour);
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = str(r.name) || '(no name)';
      const len = document.createElement('span');
      len.className = 'len';
      len.textContent = whole(r.length);
      li.append(name, len);
      items.push(li);
    }
    $('player-list').replaceChildren(...items);
  }

  // Every server the registry lists, with its health: late or skipped ticks show in the warning colour.
  function showServers(list) {
    const panel = $('servers-panel');
    panel.hidden = !Array.isArray(list);
    if (!Array.isArray(list)) return;
    const items = [];
    for (const e of list) {
      const li = document.createElement('li');
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = str(e.ip) + ':' + whole(e.port).replace(/,/g, '') + ' \u00b7 cluster ' + whole(e.cluster);
      const health = document.createElement('span');
      health.className = 'len';
      health.textContent = whole(e.players) + '/' + whole(e.max_players) + ' ' + noun(e.players, 'player', 'players') +
          ', ' + num(e.tick_ms).toFixed(2) + ' ms, ' + whole(e.ticks_late) + ' late';
      li.classList.toggle('warn', num(e.ticks_late) + num(e.ticks_skipped) > 0);
      li.append(name, health);
      items.push(li);
    }
    $('server-list').replaceChildren(...items);
  }

  function showText(s) {
    const h = s.health || {}, c = s.counts || {}, r = s.record || {};
    set('players', whole(c.players));
    set('players-noun', noun(c.players, 'player', 'players'));
    set('bots', whole(c.bots));
    set('bots-noun', noun(c.bots, 'computer snake', 'computer snakes'));
    set('map-note', s.map === 'off' ? 'The map is off on this server.' :
        s.map === 'coarse' ? 'Each snake shows as the square it is in.' : '');
    map.hidden = s.map === 'off';
    showPlayers(s.players);
    showServers(s.servers);
    const len = num(r.length);
    set('rec-name', len > 0 ? str(r.name) || '(no name)' : 'nobody yet today');
    set('rec-len', len > 0 ? whole(len) + (r.alive ? ' \u00b7 still alive' : '') : '');
    set('rec-msg', len > 0 ? str(r.message) : '');
    set('tick', num(h.tick_ms_median).toFixed(2) + ' ms median, ' + num(h.tick_ms_worst).toFixed(2) + ' ms worst',
        num(h.tick_ms_worst) > 8);
    set('late', whole(h.ticks_late), num(h.ticks_late) > 0);
    set('skipped', whole(h.ticks_skipped), num(h.ticks_skipped) > 0);
    set('sent', rate(h.messages_per_s, 'msg/s') + ', ' + rate(h.bytes_per_s, 'B/s'));
    set('conns', whole(h.connected) + ' connected, ' + whole(h.pre_login) + ' before login');
    set('uptime', since(h.uptime_s));
    set('protocol', String(num(h.protocol)));
    showBoard(s.leaderboard);
  }

  // The canvas follows its box and the screen's pixel density, so the map stays sharp on phones.
  function fit() {
    const dpr = Math.min(window.devicePixelRatio || 1, 3);
    const w = Math.max(1, Math.round(map.clientWidth * dpr));
    if (map.width !== w || map.height !== w) {
      map.width = w;
      map.height = w;
    }
    return dpr;
  }

  function drawHeat(food, grd, k) {
    const g = Math.floor(num(food && food.grid));
    const cells = food && Array.isArray(food.cells) ? food.cells : [];
    if (g <= 0 || cells.length !== g * g) return;
    if (heat.width !== g) {
      heat.width = g;
      heat.height = g;
    }
    // Against twice the mean of the cells that hold food: an evenly fed arena glows faintly, and the
    // remains of a big snake stand out.
    let sum = 0, fed = 0;
    for (const v of cells) if (num(v) > 0) sum += num(v), fed++;
    const full = fed ? (2 * sum) / fed : 1;
    const img = hctx.createImageData(g, g);
    for (let i = 0; i < cells.length; i++) {
      const a = Math.sqrt(Math.min(1, num(cells[i]) / full));
      img.data[i * 4] = 120;
      img.data[i * 4 + 1] = 160;
      img.data[i * 4 + 2] = 255;
      img.data[i * 4 + 3] = Math.round(a * 80);
    }
    hctx.putImageData(img, 0, 0);
    const size = num(food.cell) * g * k;
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(heat, 0, 0, size, size);
  }

  function drawMap(s, dpr) {
    const W = map.width;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, W, W);
    const grd = num(s.arena && s.arena.radius);
    if (grd <= 0) return;
    const pad = 6 * dpr;
    const k = (W - 2 * pad) / (2 * grd);
    ctx.setTransform(1, 0, 0, 1, pad, pad);
    // The arena: a dark disc, the food glow inside it, the deadly edge as a red ring.
    ctx.save();
    ctx.beginPath();
    ctx.arc(grd * k, grd * k, grd * k, 0, Math.PI * 2);
    const bg = ctx.createRadialGradient(grd * k, grd * k, 0, grd * k, grd * k, grd * k);
    bg.addColorStop(0, '#1a2140');
    bg.addColorStop(1, '#0e1119');
    ctx.fillStyle = bg;
    ctx.fill();
    ctx.clip();
    drawHeat(s.food, grd, k);
    ctx.restore();
    ctx.beginPath();
    ctx.arc(grd * k, grd * k, grd * 0.98 * k, 0, Math.PI * 2);
    ctx.strokeStyle = 'rgba(255, 64, 64, 0.85)';
    ctx.lineWidth = 2 * dpr;
    ctx.shadowColor = '#ff4040';
    ctx.shadowBlur = 8 * dpr;
    ctx.stroke();
    ctx.shadowBlur = 0;

    const snakes = Array.isArray(s.snakes) ? s.snakes : [];
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    const path = (b) => {
      ctx.beginPath();
      ctx.moveTo(num(b[0]) * k, num(b[1]) * k);
      for (let i = 2; i + 1 < b.length; i += 2) ctx.lineTo(num(b[i]) * k, num(b[i + 1]) * k);
      if (b.length === 2) ctx.lineTo(num(b[0]) * k + 0.01, num(b[1]) * k);
    };
    const width = (sn) => Math.max((sn.bot === false ? 3 : 2) * dpr, 29 * num(sn.scale) * k);
    // Computer snakes first, the players over them with a white edge and their names.
    for (const sn of snakes) {
      const b = Array.isArray(sn.body) ? sn.body : [];
      if (sn.bot === false || b.length < 2) continue;
      path(b);
      ctx.globalAlpha = 0.75;
      ctx.strokeStyle = colourOf(sn.colour);
      ctx.lineWidth = width(sn);
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
    for (const sn of snakes) {
      const b = Array.isArray(sn.body) ? sn.body : [];
      if (sn.bot !== false || b.length < 2) continue;
      path(b);
      ctx.strokeStyle = '#ffffff';
      ctx.lineWidth = width(sn) + 3 * dpr;
      ctx.stroke();
      ctx.strokeStyle = colourOf(sn.colour);
      ctx.lineWidth = width(sn);
      ctx.stroke();
    }
    ctx.font = 'bold ' + Math.round(12 * dpr) + 'px "Liberation Sans", Arial, sans-serif';
    ctx.textAlign = 'center';
    ctx.shadowColor = '#000';
    ctx.shadowBlur = 3 * dpr;
    for (const sn of snakes) {
      const b = Array.isArray(sn.body) ? sn.body : [];
      if (sn.bot !== false || b.length < 2) continue;
      const label = str(sn.name) || '(no name)';
      // Kept inside the canvas: a snake by the edge still shows its whole name.
      const half = ctx.measureText(label).width / 2 + 2 * dpr;
      const hx = Math.min(Math.max(num(b[b.length - 2]) * k, half - pad), W - pad - half);
      const hy = Math.max(num(b[b.length - 1]) * k - width(sn) - 6 * dpr, 14 * dpr - pad);
      ctx.fillStyle = '#ffffff';
      ctx.fillText(label, hx, hy);
    }
    ctx.shadowBlur = 0;
  }

  function draw() {
    if (last) drawMap(last, fit());
  }

  function state(text, cls) {
    const el = $('state');
    el.textContent = text;
    el.className = 'state ' + cls;
    document.body.classList.toggle('stale', cls === 'lost');
  }

  async function poll() {
    try {
      const r = await fetch('status.json', { cache: 'no-store' });
      if (!r.ok) throw new Error('HTTP ' + r.status);
      last = await r.json();
      showText(last);
      draw();
      state('live', 'live');
    } catch (e) {
      state('no answer from the server', 'lost');
    }
    setTimeout(poll, 500);
  }

  window.addEventListener('resize', draw);
  poll();
})();
