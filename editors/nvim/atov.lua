-- ATOV in Neovim (0.7 and later): .tov files get the file type "atov" and
-- the language server `atov lsp` attached through Neovim's own LSP client.
--
--   require('atov').setup()                          -- with atov on PATH
--   require('atov').setup({ cmd = { '/path/to/atov', 'lsp' },
--                           include_folders = { '/path/to/includes' } })
--
-- Put this file on the runtime path as lua/atov.lua, or load it with dofile().
local M = {}

local client_id = nil

local function start(opts)
  if client_id and vim.lsp.get_client_by_id(client_id) then
    return client_id
  end
  client_id = vim.lsp.start_client({
    name = 'atov',
    cmd = opts.cmd or { 'atov', 'lsp' },
    root_dir = opts.root_dir or vim.fn.getcwd(),
    init_options = { includeFolders = opts.include_folders or {} },
    settings = { atov = { includeFolders = opts.include_folders or {} } },
    on_attach = opts.on_attach,
  })
  return client_id
end

function M.setup(opts)
  opts = opts or {}
  local group = vim.api.nvim_create_augroup('atov', { clear = true })
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = { '*.tov', '*.TOV' },
    callback = function() vim.bo.filetype = 'atov' end,
  })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'atov',
    callback = function(args)
      -- Comments run from a backslash to the next one or to the line's end.
      vim.bo[args.buf].commentstring = '\\ %s'
      local id = start(opts)
      if id then vim.lsp.buf_attach_client(args.buf, id) end
    end,
  })
end

return M
