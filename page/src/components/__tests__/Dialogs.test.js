import { afterEach, describe, expect, it } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import TermsDialog from '../TermsDialog.vue'
import NoticeDialog from '../NoticeDialog.vue'

// Each dialog with its button's label, its role and where the focus goes when it opens.
const dialogs = [
  ['TermsDialog', TermsDialog, ' 關閉 ', 'dialog', '.modal-content'],
  ['NoticeDialog', NoticeDialog, ' 確認 ', 'alertdialog', '.btnBtom'],
]

// An open dialog listens on the document until it is unmounted.
enableAutoUnmount(afterEach)

const key = (target, name, init = {}) =>
  target.dispatchEvent(
    new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }),
  )

describe.each(dialogs)('%s', (_, Dialog, buttonLabel, role, firstFocus) => {
  it('renders nothing while closed, with the prop absent or false', () => {
    for (const props of [{}, { isOpen: false }]) {
      const wrapper = mount(Dialog, { props })
      expect(wrapper.element.nodeType).toBe(Node.COMMENT_NODE)
      expect(wrapper.html()).toBe('<!--v-if-->')
    }
  })

  it('shows overlay, box, text area and a button bar while open', () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    const overlay = wrapper.element
    expect(overlay.className).toBe('modal')
    const box = overlay.firstElementChild
    expect(box.className).toBe('modal-content')
    expect([...box.children].map((el) => el.className)).toEqual(['top', 'bottom'])
    const button = box.lastElementChild.firstElementChild
    expect(button.className).toBe('btnBtom')
    expect(button.textContent).toBe(buttonLabel)
    expect([box.getAttribute('role'), box.getAttribute('aria-modal')]).toEqual([role, 'true'])
    const heading = box.querySelector(`#${box.getAttribute('aria-labelledby')}`)
    expect(heading.tagName).toMatch(/^H[13]$/)
  })

  it('asks once per press to be closed and stays shown until the parent closes it', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    await wrapper.find('.btnBtom').trigger('click')
    await wrapper.find('.btnBtom').trigger('click')
    expect(wrapper.emitted('update:isOpen')).toEqual([[false], [false]])
    expect(wrapper.find('.modal').exists()).toBe(true)
    await wrapper.setProps({ isOpen: false })
    expect(wrapper.find('.modal').exists()).toBe(false)
  })

  it('ignores the backdrop, the box and its text', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true }, attachTo: document.body })
    for (const selector of ['.modal', '.modal-content', '.top', '.top > *']) {
      await wrapper.find(selector).trigger('click')
    }
    expect(wrapper.emitted('update:isOpen')).toBeUndefined()
    expect(wrapper.find('.modal').exists()).toBe(true)
    wrapper.unmount()
  })

  it('asks to be closed on Escape, wherever the focus is, and stops listening once closed', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true }, attachTo: document.body })
    expect(key(document.activeElement, 'Escape')).toBe(false)
    document.body.focus()
    key(document.body, 'Escape')
    expect(wrapper.emitted('update:isOpen')).toEqual([[false], [false]])
    await wrapper.setProps({ isOpen: false })
    key(document.body, 'Escape')
    expect(wrapper.emitted('update:isOpen')).toHaveLength(2)
    wrapper.unmount()
  })

  it('leaves Escape and Tab to the dialog on top while it lies inert beneath one', () => {
    const wrapper = mount(Dialog, {
      props: { isOpen: true },
      attrs: { inert: true },
      attachTo: document.body,
    })
    document.body.focus()
    expect(key(document.body, 'Escape')).toBe(true)
    expect(key(document.body, 'Tab')).toBe(true)
    expect(wrapper.emitted('update:isOpen')).toBeUndefined()
    wrapper.unmount()
  })

  it('takes the focus when it opens and keeps Tab and Shift+Tab inside', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true }, attachTo: document.body })
    const first = wrapper.find(firstFocus).element
    expect(document.activeElement).toBe(first)
    const stops = [...wrapper.element.querySelectorAll('button, [tabindex="0"]')]
    const [start, end] = [stops[0], stops.at(-1)]
    end.focus()
    expect(key(end, 'Tab')).toBe(false)
    expect(document.activeElement).toBe(start)
    expect(key(start, 'Tab', { shiftKey: true })).toBe(false)
    expect(document.activeElement).toBe(end)
    document.body.focus()
    key(document.body, 'Tab')
    expect(document.activeElement).toBe(start)
    if (stops.length > 1) {
      // Between its own stops the browser moves the focus itself.
      expect(key(start, 'Tab')).toBe(true)
    }
    wrapper.unmount()
  })

  it('builds its elements anew at each opening, so the text starts at the top', async () => {
    const wrapper = mount(Dialog, { props: { isOpen: true } })
    const first = wrapper.find('.modal-content').element
    first.scrollTop = 300
    await wrapper.setProps({ isOpen: false })
    await wrapper.setProps({ isOpen: true })
    expect(wrapper.find('.modal-content').element).not.toBe(first)
    expect(wrapper.find('.modal-content').element.scrollTop).toBe(0)
  })
})

describe('TermsDialog text', () => {
  it('has the heading and nine paragraphs describing the dialog, the last naming the developer and its address', () => {
    const dialog = mount(TermsDialog, { props: { isOpen: true } }).find('.modal-content').element
    const top = dialog.querySelector('.top')
    expect([...top.children].map((el) => el.tagName)).toEqual(['H1', 'DIV'])
    const description = dialog.querySelector(`#${dialog.getAttribute('aria-describedby')}`)
    expect(description).toBe(top.lastElementChild)
    expect([...description.children].map((el) => el.tagName)).toEqual(Array(9).fill('P'))
    expect(top.firstElementChild.textContent).toBe('Parvola使用條款')
    const paragraphs = [...top.querySelectorAll('p')].map((p) => p.textContent)
    expect(paragraphs[8]).toMatch(/Orvelin.*https:\/\/orvelin\.example/)
    expect(paragraphs[7]).toMatch(/英文.*中文/)
    // Traditional forms throughout: none of these simplified characters may slip in.
    expect(top.textContent).not.toMatch(/[条软这为务议说个费载损]/)
  })
})

describe('NoticeDialog text', () => {
  it.each([
    ['no text', undefined, ''],
    ['a message', '暫不支持該文件類型', '暫不支持該文件類型'],
    ['markup characters', '<b>bold</b> & <i>', '<b>bold</b> & <i>'],
  ])('shows "提醒" above %s, as plain left-aligned text', (_, text, shown) => {
    const wrapper = mount(NoticeDialog, { props: { isOpen: true, ...(text && { text }) } })
    const [heading, paragraph] = wrapper.find('.top').element.children
    expect([heading.tagName, heading.textContent]).toEqual(['H3', '提醒'])
    expect([paragraph.tagName, paragraph.textContent]).toEqual(['P', shown])
    expect(paragraph.children).toHaveLength(0)
    expect([heading.style.textAlign, paragraph.style.textAlign]).toEqual(['left', 'left'])
  })

  it('follows a change of its text while open', async () => {
    const wrapper = mount(NoticeDialog, { props: { isOpen: true, text: 'one' } })
    await wrapper.setProps({ text: 'two' })
    expect(wrapper.find('p').text()).toBe('two')
  })
})
