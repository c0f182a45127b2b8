-- wrk script: GET ROUTE (/api/search or /api/search/lyrics) with keywords
-- taken in turn from a list of two-character, longer, Latin and rare ones;
-- bearer token from the TOKEN environment variable.
local keywords = {
  "%E6%99%B4%E5%A4%A9",                          -- 晴天
  "%E4%B8%8B%E9%9B%A8",                          -- 下雨
  "%E9%9B%A8%E4%B8%8B%E6%95%B4%E5%A4%9C",        -- 雨下整夜
  "hello",
  "RAIN",
  "%E7%8B%AC%E4%B8%80%E6%97%A0%E4%BA%8C",        -- 独一无二 (rare)
  "%E4%B8%8D%E5%AD%98%E5%9C%A8%E7%9A%84%E8%AF%8D", -- 不存在的词 (none)
  "%E5%A4%A9%E7%A9%BA",                          -- 天空
}
local route = os.getenv("ROUTE") or "/api/search"
local n = 0
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
request = function()
  n = n + 1
  return wrk.format("GET", route .. "?keyword=" .. keywords[(n % #keywords) + 1])
end

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "report.lua")
