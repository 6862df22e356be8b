import { describe, expect, it } from "vitest";
import { sanitizeArticle } from "./sanitize";

describe("sanitizeArticle", () => {
  it.each([
    [
      "the article formatting stays",
      "<h2>Patch</h2><p><strong>New</strong> <em>maps</em><br>and <code>fixes</code></p><ul><li>a</li></ul><hr><blockquote>q</blockquote>",
      "<h2>Patch</h2><p><strong>New</strong> <em>maps</em><br>and <code>fixes</code></p><ul><li>a</li></ul><hr><blockquote>q</blockquote>",
    ],
    [
      "tables stay whole, header included",
      "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
      "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
    ],
    ["other elements keep only their text", "<div><span>in</span> <u>side</u></div>", "in side"],
    ["styles go with their rules", "<style>p{color:red}</style><p>x</p>", "<p>x</p>"],
    ["frames go with their content", "<iframe src='https://x.example'>fallback</iframe>ok", "ok"],
    ["objects and embeds go", '<object data="x.swf">o</object><embed src="y">z', "z"],
    [
      "a form goes with its controls",
      "<form><label>L</label><input value=v><button>b</button><textarea>t</textarea><select><option>o</option></select></form>after",
      "after",
    ],
    [
      "head elements go",
      '<meta http-equiv="refresh" content="0;url=https://x"><base href="https://x/"><link rel="stylesheet" href="x">t',
      "t",
    ],
    [
      "inline styles and classes go",
      '<p style="position:fixed" class="x" id="y" title="t">p</p>',
      "<p>p</p>",
    ],
    [
      "handlers go",
      '<p onclick="alert(1)">p</p><img src="https://x.example/a.png" onerror="alert(1)">',
      '<p>p</p><img src="https://x.example/a.png">',
    ],
    [
      "a link keeps only its address",
      '<a href="https://x.example/" target="_blank" rel="opener">x</a>',
      '<a href="https://x.example/">x</a>',
    ],
    [
      "relative links stay as written",
      '<a href="/wiki/Items">w</a><a href="notes">n</a>',
      '<a href="/wiki/Items">w</a><a href="notes">n</a>',
    ],
    ["mail links stay", '<a href="mailto:a@x.example">m</a>', '<a href="mailto:a@x.example">m</a>'],
    [
      "script links lose their address",
      '<a href="javascript:alert(1)">j</a><a href=" java&#x09;script:alert(1)">k</a>',
      "<a>j</a><a>k</a>",
    ],
    [
      "data and other schemes lose theirs",
      '<a href="data:text/html,x">d</a><a href="vantorel://localhost/">v</a>',
      "<a>d</a><a>v</a>",
    ],
    [
      "pictures only from the web",
      '<img src="data:image/png;base64,AAAA" alt="d"><img src="ftp://x/y.png"><img src="/media/a.png" alt="a">',
      '<img alt="d"><img><img src="/media/a.png" alt="a">',
    ],
    [
      "addresses only where they belong",
      '<p href="https://x.example/">p</p><a src="https://x.example/">a</a><a alt="x">b</a>',
      "<p>p</p><a>a</a><a>b</a>",
    ],
  ])("%s", (_name, html, safe) => {
    expect(sanitizeArticle(html)).toBe(safe);
  });
});
